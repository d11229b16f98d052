// Any interface file text: it is read or refused with a reason, never failing hard.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QApplication>

#include "app/InterfaceFile.hpp"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<lumo::Interface> interface = lumo::makeInterface(text, &error);
    if (!interface && error.empty())
        std::abort();
    return 0;
}
