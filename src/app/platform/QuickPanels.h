#pragma once

#include "platform/Panels.h"

#include <QPointer>

class QQmlEngine;

namespace brimvale {

// The panels as Qt Quick dialogs (which use the desktop's own file chooser where the platform offers
// one), created in the application's engine. Without an engine every question is answered as cancelled.
class QuickPanels final : public Panels {
public:
    explicit QuickPanels(QQmlEngine* engine = nullptr) : m_engine(engine) {}
    void setEngine(QQmlEngine* engine) { m_engine = engine; }

    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<QString>)> done) override;
    void chooseSaveFile(const SaveRequest& request,
                        std::function<void(std::optional<QString>)> done) override;
    void confirm(const AlertRequest& request, std::function<void(bool)> done) override;

private:
    QPointer<QQmlEngine> m_engine;
};

} // namespace brimvale
