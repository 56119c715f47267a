#pragma once

#include "media/MediaGridModel.h"

#include <QObject>
#include <QVariantList>

namespace brimvale {

class ArchiveViewModel;
class PreviewWindowModel;
class Usage;

// What the media browser screen binds to: the header's texts, the type pills, the grid's rows, the
// empty state and the selected item's preview, all kept up to date from the archive view model; and
// the screen's actions (a pill, a click, a double click, a tile coming into view, the context menu).
class MediaBrowserModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(brimvale::MediaGridModel* grid READ grid CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY headerChanged)
    Q_PROPERTY(QString backLink READ backLink NOTIFY headerChanged)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY headerChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY itemsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY itemsChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY itemsChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY itemsChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY itemsChanged)
    Q_PROPERTY(QVariantList pills READ pills NOTIFY pillsChanged)
    Q_PROPERTY(qlonglong selectedItemID READ selectedItemID NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedPath READ selectedPath NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedKind READ selectedKind NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedFileName READ selectedFileName NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedStandIn READ selectedStandIn NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedMediaType READ selectedMediaType NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList selectedFacts READ selectedFacts NOTIFY selectionChanged)

public:
    MediaBrowserModel(ArchiveViewModel& archive, Usage& usage, PreviewWindowModel& preview,
                      QObject* parent = nullptr);

    MediaGridModel* grid() { return &m_grid; }
    QString title() const { return m_header.title; }
    QString subtitle() const { return m_header.subtitle; }
    QString backLink() const { return m_header.backLink; }
    QString avatarName() const { return m_header.avatarName; }
    QString countLine() const;
    bool isEmpty() const;
    QString emptySymbol() const;
    QString emptyTitle() const;
    QString emptyMessage() const;
    QVariantList pills() const;
    qlonglong selectedItemID() const;
    bool hasSelection() const;
    QString selectedPath() const;
    QString selectedKind() const;
    QString selectedFileName() const;
    QString selectedStandIn() const;
    QString selectedMediaType() const;
    QVariantList selectedFacts() const;

    // A type pill: its media type's stored text, empty for "All".
    Q_INVOKABLE void choosePill(const QString& type);
    // A single click: select the item and show its preview.
    Q_INVOKABLE void select(qlonglong itemID);
    // A double click: the preview window, the selection unchanged.
    Q_INVOKABLE void quickLook(qlonglong itemID);
    // A tile came into view: near the end of a partly loaded list, the next page.
    Q_INVOKABLE void tileShown(qlonglong itemID);
    // The grid was scrolled to its end: the next page, unless everything is loaded.
    Q_INVOKABLE void endReached();
    Q_INVOKABLE void open(qlonglong itemID);
    Q_INVOKABLE void reveal(qlonglong itemID);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void closeInspector();

signals:
    void headerChanged();
    void itemsChanged();
    void pillsChanged();
    void selectionChanged();

private:
    void refreshHeader();
    void refreshItems();
    const dunmere::ArchivedMediaItem* loaded(qlonglong itemID) const;

    ArchiveViewModel& m_archive;
    Usage& m_usage;
    PreviewWindowModel& m_preview;
    MediaGridModel m_grid;
    struct {
        QString title, subtitle, backLink, avatarName;
    } m_header;
};

} // namespace brimvale
