#include "updater/zip_extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace nuvol {
namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::string detail_of(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown error";
}

Unexpected<Error> invalid(std::string detail) {
    return fail("invalid Zip archive: " + std::move(detail));
}

Unexpected<Error> unsupported(std::string detail) {
    return fail("unsupported Zip archive: " + std::move(detail));
}

Unexpected<Error> io_error(std::string detail) {
    return fail("i/o error: " + std::move(detail));
}

// A failure while reading an entry's data: libarchive names what it cannot
// handle (a compression method, encryption) with "Unsupported".
Unexpected<Error> read_failure(archive* reader) {
    std::string detail = detail_of(reader);
    if (detail.rfind("Unsupported", 0) == 0 || detail.rfind("Encrypted", 0) == 0) {
        return unsupported(std::move(detail));
    }
    return invalid(std::move(detail));
}

enum class Placement { inside, the_folder_itself, outside };

// Where an entry name lands relative to the folder it is extracted into. It
// leaves the folder when it is absolute (a leading separator or a drive
// letter) or has a part that is ".."; it names the folder itself when it has
// no part but "." and empty ones. Both separators count, so the same archive
// is safe on Windows.
Placement placement_of(std::string_view name) {
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
        return Placement::outside;
    }
    if (name.size() >= 2 && name[1] == ':') {
        return Placement::outside;
    }
    bool names_something = false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            return Placement::outside;
        }
        if (!part.empty() && part != ".") {
            names_something = true;
        }
        start = end + 1;
    }
    return names_something ? Placement::inside : Placement::the_folder_itself;
}

Status copy_data(archive* reader, archive* writer) {
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF) {
            return {};
        }
        if (r < ARCHIVE_WARN) {
            return read_failure(reader);
        }
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            return io_error(detail_of(writer));
        }
    }
}

}  // namespace

Status extract_zip(std::span<const std::uint8_t> bytes, const std::string& folder) {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) {
        return io_error("out of memory");
    }
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return invalid(detail_of(reader.get()));
    }
    // Entry names are checked here and joined to the folder's real path (the
    // temporary folder may be reached through a symbolic link), so the path
    // the writer sees is absolute; its own checks refuse ".." anywhere in it
    // and any path through a symbolic link.
    std::error_code error;
    std::string root = std::filesystem::canonical(folder, error).string();
    if (error) {
        return io_error(error.message() + " (os error " + std::to_string(error.value()) + ")");
    }
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) {
            break;
        }
        if (r < ARCHIVE_WARN) {
            return invalid(detail_of(reader.get()));
        }
        const char* raw = archive_entry_pathname_utf8(entry);
        if (raw == nullptr) {
            raw = archive_entry_pathname(entry);
        }
        std::string name = raw != nullptr ? raw : "";
        auto type = archive_entry_filetype(entry);
        switch (placement_of(name)) {
            case Placement::outside:
                return invalid("entry \"" + name + "\" would be written outside the folder");
            case Placement::the_folder_itself:
                // A folder entry for the folder itself adds nothing; anything
                // else there would replace the folder.
                if (type == AE_IFDIR && archive_entry_hardlink(entry) == nullptr) {
                    continue;
                }
                return invalid("entry \"" + name + "\" would replace the folder");
            case Placement::inside:
                break;
        }
        if (archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
            return unsupported("entry \"" + name + "\" is a link");
        }
        if (type != AE_IFREG && type != AE_IFDIR) {
            return unsupported("entry \"" + name + "\" is neither a file nor a folder");
        }
        if (archive_entry_is_encrypted(entry)) {
            return unsupported("entry \"" + name + "\" is encrypted");
        }
        std::string path = root;
        if (path.empty() || path.back() != '/') {
            path.push_back('/');
        }
        path += name;
        archive_entry_set_pathname(entry, path.c_str());
        // The file gets the bytes that are really there, whatever size the
        // archive declares for them.
        archive_entry_unset_size(entry);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            return io_error(detail_of(writer.get()));
        }
        if (type == AE_IFREG) {
            if (auto copied = copy_data(reader.get(), writer.get()); !copied) {
                return copied;
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            return io_error(detail_of(writer.get()));
        }
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        return io_error(detail_of(writer.get()));
    }
    return {};
}

}  // namespace nuvol
