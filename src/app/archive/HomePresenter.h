#pragma once

#include "archive/ArchivePresenter.h"
#include "core/archive/CoverageReport.h"
#include "theme/Theme.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

namespace brimvale {

// The home screen's words, symbols and colours, chosen from the archive's state. `present` is the
// whole rule; the QML element follows the view model and the notice's pause flag and republishes it.
class HomePresenter : public brimvale::ArchivePresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY lookChanged)
    Q_PROPERTY(QString sentence READ sentence NOTIFY lookChanged)
    Q_PROPERTY(int card READ card NOTIFY lookChanged)
    Q_PROPERTY(QString cardSymbol READ cardSymbol NOTIFY lookChanged)
    Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY lookChanged)
    Q_PROPERTY(QString cardMessage READ cardMessage NOTIFY lookChanged)
    Q_PROPERTY(QString cardButton READ cardButton NOTIFY lookChanged)
    Q_PROPERTY(bool cardBusy READ cardBusy NOTIFY lookChanged)
    Q_PROPERTY(int safetyTint READ safetyTint NOTIFY lookChanged)
    Q_PROPERTY(QString safetyTitle READ safetyTitle NOTIFY lookChanged)
    Q_PROPERTY(QString safetyDetail READ safetyDetail NOTIFY lookChanged)
    Q_PROPERTY(QString placeTitle READ placeTitle NOTIFY lookChanged)
    Q_PROPERTY(bool showsStoredCopies READ showsStoredCopies NOTIFY lookChanged)

public:
    enum Card { NoCard, RepairCard, FreeUpCard, SaveCard, RebuildIndexCard };
    Q_ENUM(Card)

    // What the home screen is decided from.
    struct Facts {
        int totalItems = 0;
        int chatCount = 0;
        std::optional<QDateTime> lastSaved;
        QDateTime now;
        bool pausing = false;
        // The report's rows of real chats (people and groups) and its warnings; none without a report.
        std::vector<dunmere::CoverageReport::Row> chatRows;
        std::vector<std::string> warnings;
        QString archiveRoot;
        // The index is lost while the manifest records saves, and whether its rebuild runs now.
        bool indexNeedsRebuild = false;
        bool rebuildingIndex = false;
    };

    struct Look {
        QString title;
        QString sentence;
        Card card = NoCard;
        QString cardSymbol, cardTitle, cardMessage, cardButton;
        // The card's work runs: its button is off.
        bool cardBusy = false;
        Theme::Colour safetyTint = Theme::Colour::Marigold;
        QString safetyTitle, safetyDetail;
        QString placeTitle;
        bool showsStoredCopies = true;
        bool operator==(const Look&) const = default;
    };

    // A save older than this (seconds) asks for a new save first.
    static constexpr double kStaleAfter = 604800;

    static Look present(const Facts& facts);
    // The facts as the view model holds them now.
    static Facts factsOf(const ArchiveViewModel& vm, bool pausing);

    explicit HomePresenter(QObject* parent = nullptr) : ArchivePresenter(parent) {}

    QString title() const { return m_look.title; }
    QString sentence() const { return m_look.sentence; }
    int card() const { return m_look.card; }
    QString cardSymbol() const { return m_look.cardSymbol; }
    QString cardTitle() const { return m_look.cardTitle; }
    QString cardMessage() const { return m_look.cardMessage; }
    QString cardButton() const { return m_look.cardButton; }
    bool cardBusy() const { return m_look.cardBusy; }
    int safetyTint() const { return static_cast<int>(m_look.safetyTint); }
    QString safetyTitle() const { return m_look.safetyTitle; }
    QString safetyDetail() const { return m_look.safetyDetail; }
    QString placeTitle() const { return m_look.placeTitle; }
    bool showsStoredCopies() const { return m_look.showsStoredCopies; }

signals:
    void lookChanged();

protected:
    void follow(ArchiveViewModel& vm) override;
    void update() override;

private:
    Look m_look = present({});
};

} // namespace brimvale
