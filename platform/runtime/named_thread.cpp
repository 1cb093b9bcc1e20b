/*
 * Holds the parts of the named threads that need no template: the text of a POSIX error code, the
 * failure report a thread writes under its own name, naming the calling thread, and creating a
 * joinable thread with the stack size set on its attribute.
 */
#include "platform/runtime/named_thread.hpp"

#include <cstring>

#include "platform/stderr.hpp"

namespace nuvol::named_thread_detail {

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r gives a pointer that may or may not be the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text;
}

void report_failure(const std::string& name, const char* what) {
    write_stderr_line("thread '" + name + "' failed: " + what + "\n");
}

void name_current_thread(const std::string& name) {
    // Linux refuses names over 15 bytes; spawn_named_thread checks that length before the thread
    // starts.
    pthread_setname_np(pthread_self(), name.c_str());
}

Expected<pthread_t, Error> create_thread(std::size_t stack_size, void* (*start)(void*), void* arg) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) {
        return fail(os_error_text(rc));
    }
    if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) {
        pthread_attr_destroy(&attr);
        return fail(os_error_text(rc));
    }
    pthread_t thread{};
    int rc = pthread_create(&thread, &attr, start, arg);
    // The attribute is released whether creation succeeded or not; a created thread keeps no
    // reference to it.
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return fail(os_error_text(rc));
    }
    return thread;
}

}  // namespace nuvol::named_thread_detail
