#include "lock/CloseOnLock.h"
#include "platform/DesktopPanels.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace brimvale;
namespace fs = std::filesystem;

namespace {

// How the on-screen tests run: "THEME/WM" from tests/app/on-desktop, empty when not on a display.
QString desktop() {
    return qEnvironmentVariable("BRIMVALE_ON_DESKTOP");
}
bool nativeTheme() {
    return desktop().startsWith(QLatin1String("gtk3"));
}

// Waits (on the event loop) until `ready` holds; false when it never did.
template <typename Ready> bool waitUntil(Ready ready, int limitMs = 20000) {
    for (int waited = 0; waited < limitMs; waited += 20) {
        if (ready())
            return true;
        QTest::qWait(20);
    }
    return ready();
}

// The X windows on screen whose title holds `title`, as xdotool finds them.
QStringList shownXWindows(const QString& title) {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), title});
    search.waitForFinished();
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Sends keys to an X window as a user would: focus, then the keys ("key Return") or text ("type …";
// a "\n" in it is Return). xdotool runs while the event loop goes on, so the dialog can answer. The
// window is named by its title (the GTK chooser's) or by its id (a Qt dialog's own window).
void typeInto(const QString& title, const QStringList& steps) {
    QStringList args{QStringLiteral("search"),
                     QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"),
                     title,
                     QStringLiteral("windowfocus"),
                     QStringLiteral("--sync")};
    QProcess::startDetached(QStringLiteral("xdotool"), args + steps);
}
// Keys for a Qt dialog, which has the focus already (the tests wait for it to be the active window).
void typeInto(QWidget* dialog, const QStringList& steps) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog)) << "the dialog did not get the focus";
    QProcess::startDetached(QStringLiteral("xdotool"), steps);
}

// Presses Return in the GTK chooser's own window (never another) until the chooser has answered.
template <typename Answered> void acceptUntilAnswered(const QString& chooser, Answered answered) {
    waitUntil([&] {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowfocus"), QStringLiteral("--sync"), chooser,
                           QStringLiteral("key"), QStringLiteral("Return")});
        QTest::qWait(200);
        return answered();
    });
}

class OnDesktopPanels : public testing::TestWithParam<QSize> {
protected:
    void SetUp() override {
        if (desktop().isEmpty())
            GTEST_SKIP() << "needs a display (tests/app/on-desktop)";
        window.resize(GetParam());
        window.setTitle(QStringLiteral("Brimvale"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.requestActivate();
    }
    void TearDown() override {
        // Nothing of a panel is left over for the next case.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget))
                delete widget;
    }

    QQuickWindow window;
    DesktopPanels panels{[this] { return &window; }};
};

// A folder dialog shows over the window (Qt's own dialog, or the GTK chooser under the GTK theme) and
// its answer reaches the continuation.
TEST_P(OnDesktopPanels, AFolderDialogShowsOverItsWindowAndItsAnswerArrives) {
    dunmere::test::TempDir dir;
    const fs::path chosen = dir / "Chosen Folder";
    fs::create_directories(chosen);
    std::optional<std::optional<QString>> answer;
    // Qt's dialog opens at the nearest folder that exists (and the folder is typed); the GTK chooser
    // opens at the folder itself.
    const fs::path start = nativeTheme() ? chosen : dir / "not made yet" / "deeper";
    panels.chooseFolder({QStringLiteral("Save Here"), QStringLiteral("Choose where to keep your media"),
                         QString::fromStdString(start.string())},
                        [&](std::optional<QString> folder) { answer = folder; });
    ASSERT_FALSE(answer) << "answered before the user did";

    const QString title = QStringLiteral("Choose where to keep your media");
    ASSERT_TRUE(waitUntil([&] { return !shownXWindows(title).isEmpty(); })) << "no dialog on screen";
    if (nativeTheme()) {
        // The GTK chooser, opened at the folder to choose: Return chooses the folder it shows. (Typed
        // paths race the chooser's inline completion.) Return goes on being pressed, always into the
        // chooser's own window, until the chooser has answered.
        const QStringList chooser = shownXWindows(title);
        ASSERT_EQ(chooser.size(), 1);
        acceptUntilAnswered(chooser.constFirst(), [&] { return answer.has_value(); });
    } else {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_EQ(dialog->windowHandle()->transientParent(), &window);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept).toStdString(), "Save Here");
        // It opens at the nearest folder that exists.
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), dir.path().string());
        // The whole dialog lies on the screen.
        EXPECT_TRUE(window.screen()->availableGeometry().contains(dialog->frameGeometry()));
        // Typed with its closing "/": the empty folder offers no completions, so once the completion
        // list of the shorter path has gone, Return reaches the dialog.
        const QString typed = QString::fromStdString(chosen.string() + "/");
        typeInto(dialog, {QStringLiteral("type"), typed});
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(waitUntil([&] { return edit->text() == typed && !QApplication::activePopupWidget(); }));
        typeInto(dialog, {QStringLiteral("key"), QStringLiteral("Return")});
    }
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << "the answer never arrived" << [] {
        QString texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) {
                texts += w->metaObject()->className() + QStringLiteral(": ");
                for (auto* edit : w->findChildren<QLineEdit*>())
                    texts += QStringLiteral("[") + edit->objectName() + QStringLiteral("=") + edit->text() +
                             QStringLiteral("] ");
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    texts += box->text();
                texts += QStringLiteral("\n");
            }
        return texts.toStdString();
    }();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(fs::path(answer->value().toStdString()).lexically_normal(), chosen.lexically_normal());
    EXPECT_TRUE(waitUntil([&] { return shownXWindows(title).isEmpty(); }));

    // Escape cancels: the continuation hears "cancelled".
    answer.reset();
    panels.chooseFolder({QStringLiteral("Save Here"), title, QString()},
                        [&](std::optional<QString> folder) { answer = folder; });
    ASSERT_TRUE(waitUntil([&] { return !shownXWindows(title).isEmpty(); }));
    if (nativeTheme())
        typeInto(title, {QStringLiteral("key"), QStringLiteral("Escape")});
    else
        typeInto(QApplication::activeModalWidget(), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
}

// A save dialog offers the suggested name in the request's file type, and its answer arrives.
TEST_P(OnDesktopPanels, ASaveDialogOffersTheSuggestedNameAndItsAnswerArrives) {
    std::optional<std::optional<QString>> answer;
    const QString title = QStringLiteral("Export the list of chats");
    panels.chooseSaveFile({QStringLiteral("Safe to delete.csv"), QStringLiteral("Comma-separated text"),
                           QStringLiteral("csv"), title},
                          [&](std::optional<QString> file) { answer = file; });
    ASSERT_TRUE(waitUntil([&] { return !shownXWindows(title).isEmpty(); })) << "no dialog on screen";
    if (nativeTheme()) {
        const QStringList chooser = shownXWindows(title);
        acceptUntilAnswered(chooser.constFirst(), [&] { return answer.has_value(); });
    } else {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowHandle()->transientParent(), &window);
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Comma-separated text (*.csv)")});
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text().toStdString(), "Safe to delete.csv");
        typeInto(dialog, {QStringLiteral("key"), QStringLiteral("Return")});
    }
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << "the answer never arrived";
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE(answer->value().endsWith(QLatin1String("/Safe to delete.csv")))
        << answer->value().toStdString();
}

// The lock takes every panel away, the desktop's own chooser included, and the asker hears "cancelled".
TEST_P(OnDesktopPanels, TheLockClosesAnOpenPanelAsCancelled) {
    std::optional<std::optional<QString>> folder;
    std::optional<bool> confirmed;
    const QString title = QStringLiteral("Use for iPhone Backups");
    panels.chooseFolder({title, QString(), QString()}, [&](std::optional<QString> f) { folder = f; });
    ASSERT_TRUE(waitUntil([&] { return !shownXWindows(title).isEmpty(); })) << "no dialog on screen";
    closeOpenPopups();
    ASSERT_TRUE(waitUntil([&] { return folder.has_value(); }));
    EXPECT_FALSE(folder->has_value());
    EXPECT_TRUE(waitUntil([&] { return shownXWindows(title).isEmpty(); }));

    panels.confirm({QStringLiteral("Delete this iPhone copy?"), QString(), QStringLiteral("Delete"),
                    QStringLiteral("Cancel")},
                   [&](bool yes) { confirmed = yes; });
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);
    closeOpenPopups();
    ASSERT_TRUE(waitUntil([&] { return confirmed.has_value(); }));
    EXPECT_FALSE(*confirmed);
}

// An alert shows the request's question once, its two buttons in its own words, the first the default:
// Return answers yes, Escape no.
TEST_P(OnDesktopPanels, AnAlertShowsTheRequestsButtonsWithItsDefault) {
    const struct {
        const char* question;
        const char* yes;
    } cases[] = {{"Delete this iPhone copy?", "Delete"}, {"Remove this iPhone backup?", "Move to Trash"}};
    for (const auto& c : cases) {
        for (const bool pressReturn : {true, false}) {
            SCOPED_TRACE(c.yes);
            std::optional<bool> answer;
            panels.confirm({QString::fromUtf8(c.question),
                            QStringLiteral("Your saved photos are not affected."), QString::fromUtf8(c.yes),
                            QStringLiteral("Cancel")},
                           [&](bool yes) { answer = yes; });
            ASSERT_FALSE(answer);
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            EXPECT_EQ(box->windowHandle()->transientParent(), &window);
            QStringList texts;
            for (QAbstractButton* button : box->buttons())
                texts << button->text();
            texts.sort();
            QStringList wanted{QString::fromUtf8(c.yes), QStringLiteral("Cancel")};
            wanted.sort();
            EXPECT_EQ(texts, wanted);
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->defaultButton()->text().toStdString(), c.yes);
            // The question is said once: in the alert's text, not again as its title.
            EXPECT_EQ(box->text().toStdString(), c.question);
            EXPECT_NE(box->windowTitle().toStdString(), c.question);
            typeInto(box, {QStringLiteral("key"),
                           pressReturn ? QStringLiteral("Return") : QStringLiteral("Escape")});
            ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
            EXPECT_EQ(*answer, pressReturn);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AtTheWindowsSizes, OnDesktopPanels,
                         testing::Values(QSize(1280, 820), QSize(1000, 680)),
                         [](const testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

} // namespace

// A panel that cannot be shown (no window on screen) answers at once, as cancelled, so nothing waits.
TEST(DesktopPanels, WithNoWindowOnScreenEveryPanelAnswersCancelled) {
    DesktopPanels panels([] { return nullptr; });
    QQuickWindow hidden;
    DesktopPanels overHidden([&hidden] { return &hidden; });
    for (Panels* p : {static_cast<Panels*>(&panels), static_cast<Panels*>(&overHidden)}) {
        int answers = 0;
        p->chooseFolder({QStringLiteral("Save Here"), QString(), QString()},
                        [&](std::optional<QString> folder) {
                            EXPECT_FALSE(folder);
                            ++answers;
                        });
        p->chooseSaveFile(
            {QStringLiteral("a.json"), QStringLiteral("JSON"), QStringLiteral("json"), QString()},
            [&](std::optional<QString> file) {
                EXPECT_FALSE(file);
                ++answers;
            });
        p->confirm({QStringLiteral("Delete?"), QString(), QStringLiteral("Delete"), QStringLiteral("Cancel")},
                   [&](bool yes) {
                       EXPECT_FALSE(yes);
                       ++answers;
                   });
        EXPECT_EQ(answers, 3);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
