#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Every program and shared library of ours that the build puts out.
QStringList BuiltBinaries()
{
    QStringList files{QStringLiteral(LIR_BIN_DIR "/forecast"), QStringLiteral(LIR_BIN_DIR "/Bastrel"),
                      QStringLiteral(LIR_BIN_DIR "/transport/mailrune.so")};
    QDir build(QStringLiteral(LIR_BIN_DIR "/.."));
    for (const QString& folder : build.entryList({QStringLiteral("lib*")}, QDir::Dirs))
        for (const QFileInfo& library : QDir(build.filePath(folder)).entryInfoList({QStringLiteral("*.so")}))
            files << library.filePath();
    return files;
}

} // namespace

// A function of the C library defined again by the program would take the place of the library's own
// for Qt, libpq and every other library loaded into the process.
TEST(ExportedSymbols, NoBinaryDefinesAFunctionOfTheCLibrary)
{
    for (const QString& file : BuiltBinaries()) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(QFileInfo::exists(file));
        const auto lines = ExportedSymbols(file);
        if (!lines)
            GTEST_SKIP() << "nm (binutils) is not installed";
        for (const char* name : {"poll", "ppoll", "select", "epoll_wait", "recv", "send"})
            for (const QString& line : *lines)
                EXPECT_FALSE(line.endsWith(QStringLiteral(" T ") + QLatin1String(name))
                             || line.endsWith(QStringLiteral(" W ") + QLatin1String(name)))
                    << line.toStdString();
    }
}
