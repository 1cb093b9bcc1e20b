// A program for the restart test: appends its arguments to the file named by
// its first argument; on its first run it launches an application that asks
// for a restart (from a worker thread, or from the main thread, as the second
// argument says); on its second run it ends with exit code 11.
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "fake/fake_backend.hpp"
#include "platform/app/application.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    std::string log_path = argv[1];
    std::string mode = argv[2];
    std::size_t runs = 0;
    {
        std::ifstream in(log_path);
        std::string line;
        while (std::getline(in, line)) {
            ++runs;
        }
    }
    {
        std::ofstream out(log_path, std::ios::app);
        for (int i = 1; i < argc; ++i) {
            out << (i > 1 ? " " : "") << argv[i];
        }
        out << "\n";
    }
    if (runs > 0) {
        return 11;
    }
    nuvol::FakeBackendOptions options;
    options.after_ready = [mode](nuvol::FakeBackend&, const nuvol::ApplicationHandle& app) {
        if (mode == "main-thread") {
            app.restart_app();
        }
        std::thread([app] { app.restart_app(); }).detach();
    };
    nuvol::Error error = nuvol::launch(
        nuvol::AppBuilder(std::make_unique<nuvol::FakeBackend>(options)), nuvol::AppContext{});
    return error.text.empty() ? 3 : 4;
}
