// The program's command line: the arguments after the program's name are the input's pieces
// between NUL bytes, decoded as the application decodes its own arguments, and go through the
// parser the program starts with.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "app/CommandLineParser.h"

namespace {

constexpr const char* kProgram = "kestrane_dfu";

// No input: the program alone.
QStringList argumentsOf(const std::uint8_t* data, std::size_t size) {
    QStringList arguments{QString::fromLocal8Bit(kProgram)};
    if (size == 0) {
        return arguments;
    }
    const char* const text = reinterpret_cast<const char*>(data);
    std::size_t from = 0;
    for (std::size_t at = 0; at <= size; ++at) {
        if (at == size || text[at] == '\0') {
            arguments.append(QString::fromLocal8Bit(text + from, static_cast<int>(at - from)));
            from = at + 1;
        }
    }
    return arguments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CommandLineParser().parse(argumentsOf(data, size));
    return 0;
}
