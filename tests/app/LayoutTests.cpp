#include "ScreenCatalog.h"
#include "platform/DesktopPreferences.h"

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

using brimvale::ScreenCatalog;

// A screen of the catalogue loaded as the window shows it, at a window size of the user's.
class LaidOutScreen {
public:
    LaidOutScreen(const QString& name, QSize size) {
        brimvale::prepareEngine(engine);
        engine.setOutputWarningsToStandardError(false);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
            for (const auto& error : errors)
                warnings << error.toString();
        });
        const auto sample = ScreenCatalog::find(name);
        if (!sample) {
            warnings << QStringLiteral("no screen named ") + name;
            return;
        }
        QQmlComponent component(&engine, QUrl(brimvale::qmlUrl(sample->qmlFile)));
        object.reset(component.createWithInitialProperties(sample->sampleData ? sample->sampleData(&owner)
                                                                              : QVariantMap()));
        root = qobject_cast<QQuickItem*>(object.get());
        if (!root) {
            warnings << component.errorString();
            return;
        }
        window.resize(size);
        root->setParentItem(window.contentItem());
        root->setSize(size);
        window.show();
        // Wrapped texts settle their heights over a frame or two.
        QImage frame;
        for (int settle = 0; settle < 3; ++settle) {
            QCoreApplication::processEvents();
            frame = window.grabWindow();
        }
        // For a look at what the test saw: BRIMVALE_LAYOUT_SHOTS names a folder for the pictures.
        const QString shots = qEnvironmentVariable("BRIMVALE_LAYOUT_SHOTS");
        if (!shots.isEmpty())
            frame.save(
                QStringLiteral("%1/%2-%3x%4.png").arg(shots, name).arg(size.width()).arg(size.height()));
    }

    // The named buttons shown on the screen, each with what keeps it from the user: nothing when it
    // lies inside the window, or inside a page that is scrolled to it, or below the visible part of a
    // page that shows its scroll bar.
    QStringList hiddenButtons(bool mayScroll) const {
        QStringList hidden;
        visit(root, [&](QQuickItem* item) {
            if (!item->inherits("QQuickAbstractButton") || item->objectName().isEmpty() || item->width() <= 0)
                return;
            const QString problem = whatHides(item, mayScroll);
            if (!problem.isEmpty())
                hidden << item->objectName() + QStringLiteral(": ") + problem;
        });
        return hidden;
    }

    // The shown texts cut short with an ellipsis.
    QStringList truncatedTexts() const {
        QStringList cut;
        visit(root, [&](QQuickItem* item) {
            if (item->inherits("QQuickText") && item->property("truncated").toBool())
                cut << item->property("text").toString();
        });
        return cut;
    }

    QQmlEngine engine;
    QQuickWindow window;
    QObject owner;
    std::unique_ptr<QObject> object;
    QQuickItem* root = nullptr;
    QStringList warnings;

private:
    template <typename F> static void visit(QQuickItem* item, const F& f) {
        if (!item || !item->isVisible() || item->opacity() <= 0)
            return;
        f(item);
        for (QQuickItem* child : item->childItems())
            visit(child, f);
    }

    static bool showsScrollBar(QQuickItem* flickable) {
        QList<QQuickItem*> places{flickable};
        if (flickable->parentItem())
            places << flickable->parentItem();
        for (QQuickItem* place : places) {
            for (QQuickItem* child : place->childItems()) {
                if (child->inherits("QQuickScrollBar") && child->isVisible() &&
                    child->property("orientation").toInt() == Qt::Vertical &&
                    child->property("policy").toInt() == Qt::ScrollBarAlwaysOn)
                    return true;
            }
        }
        return false;
    }

    QString whatHides(QQuickItem* button, bool mayScroll) const {
        for (QQuickItem* up = button->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            const QRectF inView = button->mapRectToItem(up, QRectF(0, 0, button->width(), button->height()));
            if (inView.top() >= -0.5 && inView.bottom() <= up->height() + 0.5)
                continue;
            if (!mayScroll)
                return QStringLiteral("below the visible part of its page");
            if (!showsScrollBar(up))
                return QStringLiteral("out of view on a page that shows no scroll bar");
            return {};
        }
        const QRectF inWindow = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        const QRectF windowRect(QPointF(0, 0), QSizeF(window.size()));
        if (!windowRect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inWindow))
            return QStringLiteral("outside the window");
        return {};
    }
};

struct Case {
    const char* screen;
    QSize size;
    bool mayScroll;
};

void expectEveryButtonReachable(const Case& c) {
    SCOPED_TRACE(std::string(c.screen) + " at " + std::to_string(c.size.width()) + "x" +
                 std::to_string(c.size.height()));
    LaidOutScreen screen(QString::fromLatin1(c.screen), c.size);
    ASSERT_NE(screen.root, nullptr) << screen.warnings.join('\n').toStdString();
    EXPECT_TRUE(screen.warnings.isEmpty()) << screen.warnings.join('\n').toStdString();
    const QStringList hidden = screen.hiddenButtons(c.mayScroll);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join('\n').toStdString();
}

// The window's content under its menu bar (the Basic style's, 40 high), at the default window size and
// at the smallest.
constexpr int kMenuBar = 40;
const QSize kDefault(1280, 820 - kMenuBar);
const QSize kSmallest(1000, 680 - kMenuBar);

// Every wizard stage, in each of its states, shows its buttons in the default window without
// scrolling; in the smallest window a stage that is taller than the window shows its scroll bar.
TEST(Layout, EveryWizardStageFitsItsButtonsInTheDefaultWindow) {
    int stages = 0;
    for (const auto& screen : ScreenCatalog::screens()) {
        if (screen.qmlFile != QLatin1String("qml/setup/SetupWizardView.qml"))
            continue;
        ++stages;
        const QByteArray name = screen.name.toLatin1();
        expectEveryButtonReachable({name.constData(), kDefault, false});
        expectEveryButtonReachable({name.constData(), kSmallest, true});
    }
    EXPECT_GT(stages, 20);
}

// The main window's screens at the smallest window size: the buttons are inside the window and the
// table's columns, the safe-to-delete status above all, are not cut.
TEST(Layout, TheMainScreensFitTheSmallestWindow) {
    for (const char* name : {"main", "main-media", "main-preview", "drive-missing"})
        expectEveryButtonReachable({name, kSmallest, true});

    LaidOutScreen table("safe-to-delete", QSize(kSmallest.width() - 240, kSmallest.height()));
    ASSERT_NE(table.root, nullptr) << table.warnings.join('\n').toStdString();
    EXPECT_TRUE(table.truncatedTexts().isEmpty()) << table.truncatedTexts().join('\n').toStdString();
    EXPECT_TRUE(table.hiddenButtons(true).isEmpty()) << table.hiddenButtons(true).join('\n').toStdString();
}

// The settings window's tabs at its fixed size: every row's controls and text readable, none cut at its
// end; the tabs that do not scroll show all their rows.
TEST(Layout, EverySettingsTabShowsItsRowsWhole) {
    const std::pair<const char*, bool> tabs[] = {{"settings-locations", true}, {"settings-checking", false},
                                                 {"settings-updates", false},  {"settings-lock", true},
                                                 {"settings-privacy", false},  {"settings-help", true}};
    for (const auto& [name, scrolls] : tabs) {
        SCOPED_TRACE(name);
        LaidOutScreen tab(QString::fromLatin1(name), QSize(600, 460));
        ASSERT_NE(tab.root, nullptr) << tab.warnings.join('\n').toStdString();
        const QStringList hidden = tab.hiddenButtons(scrolls);
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join('\n').toStdString();
        const QStringList cut = tab.truncatedTexts();
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
    }
}

} // namespace
