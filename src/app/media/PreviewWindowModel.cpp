/*
 * Holds the item shown in the preview window and derives the window's properties from it. The
 * optional item doubles as the open flag, so closing empties every text as well. Showing another
 * item while open simply replaces it.
 */
#include "media/PreviewWindowModel.h"

#include "media/MediaBrowserPresenter.h"

namespace brimvale {

PreviewWindowModel::PreviewWindowModel(QObject* parent) : QObject(parent) {}

void PreviewWindowModel::show(const dunmere::ArchivedMediaItem& item,
                              const std::filesystem::path& archiveRoot) {
    // Item and path are both set before the one signal, so bindings never see the path of one file
    // with the name of another.
    m_item = item;
    m_path = QString::fromStdString(item.fileURL(archiveRoot).string());
    emit changed();
}

void PreviewWindowModel::close() {
    if (!m_item)
        return;
    m_item.reset();
    m_path.clear();
    emit changed();
}

QString PreviewWindowModel::kind() const {
    return m_item ? MediaBrowserPresenter::previewKind(m_item->mediaType) : QString();
}

QString PreviewWindowModel::fileName() const {
    return m_item ? QString::fromStdString(m_item->fileName) : QString();
}

QString PreviewWindowModel::standIn() const {
    return m_item ? MediaBrowserPresenter::playerStandIn(m_item->mediaType) : QString();
}

QString PreviewWindowModel::mediaType() const {
    return m_item ? MediaBrowserPresenter::typeText(m_item->mediaType) : QString();
}

} // namespace brimvale
