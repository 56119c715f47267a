/*
 * Moves a real folder into the desktop trash through DesktopTrash, then asks for the same move
 * once the folder is gone. Both variables are pointed into a TempDir before the first call, so the
 * trash appears below the temporary home, where the test looks for the moved files and their
 * record.
 */
#include "platform/Trash.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <gtest/gtest.h>

using namespace brimvale;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts it back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const fs::path& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name)) {
        qputenv(name, QByteArray::fromStdString(value.string()));
    }
    ~ScopedVariable() {
        // A variable set to nothing and an unset one give the same empty bytes, so the flag
        // decides between writing back and removing.
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_previous;
};

// The desktop's trash of a temporary home on the same drive as the folder moved.
TEST(DesktopTrash, MovesAFolderWholeIntoTheTrashAndNamesWhatItCannotMove) {
    dunmere::test::TempDir dir;
    fs::create_directories(dir / "home" / "data");
    const ScopedVariable home("HOME", dir / "home");
    const ScopedVariable data("XDG_DATA_HOME", dir / "home" / "data");
    fs::create_directories(dir / "copies" / "DEVICE-1" / "00");
    dunmere::test::writeFile(dir / "copies" / "DEVICE-1" / "Manifest.plist", "x");

    const QString folder = QString::fromStdString((dir / "copies" / "DEVICE-1").string());
    EXPECT_EQ(DesktopTrash::shared().moveToTrash(folder), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(fs::exists(dir / "home" / "data" / "Trash" / "files" / "DEVICE-1" / "Manifest.plist"));
    EXPECT_TRUE(fs::exists(dir / "home" / "data" / "Trash" / "info" / "DEVICE-1.trashinfo"));

    // The first move took the folder away, so this one has to fail. A result holding text means
    // failure, and the text names the path.
    const auto missing = DesktopTrash::shared().moveToTrash(folder);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->contains(folder));
}

} // namespace
