#pragma once

#include "archive/ArchivePresenter.h"
#include "core/archive/ArchiveVerifier.h"
#include "core/archive/CoverageReport.h"
#include "theme/Theme.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace brimvale {

// The safe-to-delete screen's choices: which card the summary shows, the check controls' texts, the
// last check's line, and each table row's status text, symbol and colour.
class SafeToDeletePresenter : public brimvale::ArchivePresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int card READ card NOTIFY lookChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY lookChanged)
    Q_PROPERTY(QString countLabel READ countLabel NOTIFY lookChanged)
    Q_PROPERTY(int countTint READ countTint NOTIFY lookChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY lookChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY lookChanged)
    Q_PROPERTY(bool showsStop READ showsStop NOTIFY lookChanged)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY lookChanged)
    Q_PROPERTY(QString lastCheckText READ lastCheckText NOTIFY lookChanged)
    Q_PROPERTY(int lastCheckTint READ lastCheckTint NOTIFY lookChanged)
    Q_PROPERTY(bool showsTable READ showsTable NOTIFY lookChanged)

public:
    enum Card { NoCard, HoldCard, CountCard };
    Q_ENUM(Card)

    struct Facts {
        std::optional<dunmere::CoverageReport> coverage;
        bool pausing = false;
        bool verifying = false;
        std::optional<double> progress;
        bool archiveExists = false;
        std::optional<dunmere::ArchiveVerifier::Result> lastResult;
    };

    struct Look {
        Card card = NoCard;
        QString countText;  // "3 of 3"
        QString countLabel; // "chats are safe to delete", agreeing with the number of chats
        Theme::Colour countTint = Theme::Colour::Ink;
        bool showsProgress = false;
        QString progressText;
        bool showsStop = false;
        bool canCheck = false;
        QString lastCheckText; // empty: no line
        Theme::Colour lastCheckTint = Theme::Colour::Muted;
        bool showsTable = false;
        bool operator==(const Look&) const = default;
    };

    static Look present(const Facts& facts);

    // A table row's status as the screen words and draws it.
    static QString statusText(const dunmere::CoverageReport::Status& status);
    static QString statusSymbol(const dunmere::CoverageReport::Status& status);
    static Theme::Colour statusColour(const dunmere::CoverageReport::Status& status);
    // The report's warnings about the last save, in the app's words ("save", "Past saves"), from the same
    // facts the report warns of.
    static QStringList warnings(const dunmere::CoverageReport& report);

    explicit SafeToDeletePresenter(QObject* parent = nullptr) : ArchivePresenter(parent) {}

    int card() const { return m_look.card; }
    QString countText() const { return m_look.countText; }
    QString countLabel() const { return m_look.countLabel; }
    int countTint() const { return static_cast<int>(m_look.countTint); }
    bool showsProgress() const { return m_look.showsProgress; }
    QString progressText() const { return m_look.progressText; }
    bool showsStop() const { return m_look.showsStop; }
    bool canCheck() const { return m_look.canCheck; }
    QString lastCheckText() const { return m_look.lastCheckText; }
    int lastCheckTint() const { return static_cast<int>(m_look.lastCheckTint); }
    bool showsTable() const { return m_look.showsTable; }

signals:
    void lookChanged();

protected:
    void follow(ArchiveViewModel& vm) override;
    void update() override;

private:
    Look m_look = present({});
};

} // namespace brimvale
