#include "updater/package_download.hpp"

#include "platform/decimal.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace nuvol {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_accepted_status(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

HttpHeaders package_request_headers(const HttpHeaders& offer_headers) {
    HttpHeaders headers = offer_headers;
    const bool has_accept = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
        return same_name(header.first, "Accept");
    });
    if (!has_accept) {
        headers.emplace_back("Accept", "application/octet-stream");
    }
    return headers;
}

std::optional<std::uint64_t> content_length_total(std::string_view value) {
    return read_unsigned_decimal(value);
}

Expected<PackageBuffer, UpdateError> download_package(const UpdateOffer& offer,
                                                      const DownloadChunkCallback& on_chunk,
                                                      const DownloadFinishedCallback& on_finished) {
    // Any scheme but http and https, or a URL without a host, is refused by
    // the client before anything is sent. Plain http is allowed: the
    // signature check, not the transport, vouches for the bytes.
    const HttpHeaders headers = package_request_headers(offer.http_options.headers);
    auto client = make_update_http_client(offer.http_options);
    if (!client) {
        return unexpected(UpdateError::http_failure(client.error().text()));
    }

    PackageBuffer package;  // grows as the body arrives; nothing reserved
    std::optional<std::uint64_t> total;
    HttpBodySink sink;
    sink.on_head = [&](const HttpResponseHead& head) {
        if (!is_accepted_status(head.status)) {
            return false;  // refused: the body is not read
        }
        const auto length = head.header("Content-Length");
        total = length ? content_length_total(*length) : std::nullopt;
        return true;
    };
    sink.on_chunk = [&](std::span<const std::uint8_t> chunk) {
        if (on_chunk) {
            on_chunk(chunk.size(), total);
        }
        package.append(chunk);
        return true;
    };

    auto head = client->get(offer.download_url.href(), headers, sink);
    if (!head) {
        HttpError error = std::move(head).error();
        if (error.kind == HttpErrorKind::decode) {
            error.url.reset();  // a broken body is reported without the URL
        }
        return unexpected(UpdateError::http_failure(error.text()));
    }
    if (!is_accepted_status(head->status)) {
        return unexpected(UpdateError::download_refused(head->status));
    }
    if (on_finished) {
        on_finished();
    }
    return package;
}

}  // namespace nuvol
