/*
 * Drives the running window from a list of text actions, at most one per timer tick.
 * fromEnvironment turns the script file into that list, start sets the timer going, and each tick
 * hands the first action to step. A finished action is logged and removed, while an unmet wait
 * stays at the front and is tried again on the next tick. The event loop runs between ticks, which
 * lets the window change while a wait is pending.
 */
#include "TestScript.h"

#include "RootView.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace brimvale {

TestScript* TestScript::fromEnvironment(QQuickWindow& window, RootView& root, QObject* parent) {
    const QString path = qEnvironmentVariable(kScriptVariable);
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    QStringList actions;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString action = line.trimmed();
            if (!action.isEmpty() && !action.startsWith(QLatin1Char('#')))
                actions << action;
        }
    } else {
        // No branch of step knows this verb, so the first tick logs "unknown unreadable-script"
        // and exits with status 3; an empty list would just stop the timer.
        actions << QStringLiteral("unreadable-script");
    }
    return new TestScript(actions, qEnvironmentVariable(kLogVariable), window, root, parent);
}

TestScript::TestScript(QStringList actions, QString logPath, QQuickWindow& window, RootView& root,
                       QObject* parent)
    : QObject(parent), m_actions(std::move(actions)), m_logPath(std::move(logPath)), m_window(&window),
      m_root(root), m_timer(new QTimer(this)) {
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &TestScript::step);
}

void TestScript::start() {
    m_timer->start();
}

QQuickItem* TestScript::findShown(QQuickWindow& window, const QString& name) {
    std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* item) -> QQuickItem* {
        if (!item || !item->isVisible())
            return nullptr;
        // An item of the right name but without size is passed over, yet its children are still
        // searched. Position is not checked, so an item scrolled out of view counts as shown.
        if (item->objectName() == name && item->width() > 0 && item->height() > 0)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = search(child))
                return found;
        }
        return nullptr;
    };
    return search(window.contentItem());
}

void TestScript::scrollIntoView(QQuickItem& item) {
    for (QQuickItem* parent = item.parentItem(); parent; parent = parent->parentItem()) {
        if (!parent->inherits("QQuickFlickable"))
            continue;
        auto* content = parent->property("contentItem").value<QQuickItem*>();
        if (!content)
            continue;
        const double centre = item.mapToItem(content, QPointF(0, item.height() / 2)).y();
        const double room = parent->property("contentHeight").toDouble() - parent->height();
        // Puts the centre mid-view, within the scrollable range. With a view 400 high and content
        // 1000 high, a centre at 900 asks for 700 and gets 600. Content shorter than the view
        // makes room negative, and std::clamp needs its upper bound not below the lower, hence the
        // max.
        parent->setProperty("contentY", std::clamp(centre - parent->height() / 2, 0.0, std::max(room, 0.0)));
    }
    QCoreApplication::processEvents();
}

void TestScript::log(const QString& line) {
    if (m_logPath.isEmpty())
        return;
    // Opened and closed for each line, so a finished line can be read while the run goes on; lines
    // already in the file are kept.
    QFile file(m_logPath);
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

void TestScript::step() {
    if (!m_window)
        return;
    if (m_actions.isEmpty()) {
        m_timer->stop();
        return;
    }
    const QString action = m_actions.first();
    const QString verb = action.section(QLatin1Char(' '), 0, 0);
    const QString argument = action.section(QLatin1Char(' '), 1);

    // Counts failed polls of the current action: 600 of them at 100 ms reach the limit. Success
    // resets the count for the next action. exit only asks the event loop to end, so callers must
    // still return on false.
    const auto waitFor = [&](bool done) {
        if (done) {
            m_waitedMs = 0;
            return true;
        }
        m_waitedMs += kPollMs;
        if (m_waitedMs >= kWaitLimitMs) {
            log(QStringLiteral("timeout %1 (screen %2)").arg(action, m_root.screenName()));
            m_timer->stop();
            QCoreApplication::exit(3);
        }
        return false;
    };

    if (verb == QLatin1String("wait-screen")) {
        if (!waitFor(m_root.screenName() == argument))
            return;
    } else if (verb == QLatin1String("wait-item")) {
        if (!waitFor(findShown(*m_window, argument) != nullptr))
            return;
    } else if (verb == QLatin1String("wait-count")) {
        // "wait-count NAME N": a list of that name shows at least N rows.
        QQuickItem* list = findShown(*m_window, argument.section(QLatin1Char(' '), 0, 0));
        // Text that is not a number becomes 0, which holds as soon as the list is shown.
        const int wanted = argument.section(QLatin1Char(' '), 1).toInt();
        if (!waitFor(list && list->property("count").toInt() >= wanted))
            return;
    } else if (verb == QLatin1String("wait-file")) {
        // "wait-file PATH": a helper outside the app (one answering a dialog) has written that file.
        if (!waitFor(QFile::exists(argument)))
            return;
    } else if (verb == QLatin1String("wait-gone")) {
        if (!waitFor(findShown(*m_window, argument) == nullptr))
            return;
    } else if (verb == QLatin1String("click")) {
        QQuickItem* item = findShown(*m_window, argument);
        if (!waitFor(item != nullptr))
            return;
        scrollIntoView(*item);
        // A real click through the X server, as a user's would arrive.
        const QPoint at =
            m_window->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        // Blocks the event loop until xdotool ends, so the window handles the click only after
        // this step returns. "done click" therefore means sent, and a script that needs the result
        // should wait for it next.
        const int status =
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                               QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
        if (status != 0) {
            log(QStringLiteral("failed %1 (xdotool %2)").arg(action).arg(status));
            QCoreApplication::exit(3);
            return;
        }
    } else if (verb == QLatin1String("screenshot")) {
        if (!m_window->grabWindow().save(argument, "PNG")) {
            log(QStringLiteral("failed %1").arg(action));
            QCoreApplication::exit(3);
            return;
        }
    } else if (verb == QLatin1String("quit")) {
        log(QStringLiteral("done %1").arg(action));
        // Returns before the removeFirst below, which needs a non-empty list.
        m_actions.clear();
        QCoreApplication::quit();
        return;
    } else {
        log(QStringLiteral("unknown %1").arg(action));
        QCoreApplication::exit(3);
        return;
    }
    log(QStringLiteral("done %1 (screen %2)").arg(action, m_root.screenName()));
    m_actions.removeFirst();
}

} // namespace brimvale
