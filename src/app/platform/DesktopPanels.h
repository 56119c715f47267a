#pragma once

#include "platform/Panels.h"

#include <functional>

class QWindow;

namespace brimvale {

// The panels as the desktop's own dialogs where its platform theme offers them (the GTK file chooser),
// otherwise as Qt's own file dialog and message box, each shown window-modal over the window the user
// works in. A panel that cannot be shown (no widgets application, no window on screen) answers as
// cancelled at once, so no continuation waits for an answer that never comes.
class DesktopPanels final : public Panels {
public:
    // `parentWindow` names the window a panel is shown over; none: the window with the focus, else
    // the first visible top-level window.
    explicit DesktopPanels(std::function<QWindow*()> parentWindow = {});

    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<QString>)> done) override;
    void chooseSaveFile(const SaveRequest& request,
                        std::function<void(std::optional<QString>)> done) override;
    void confirm(const AlertRequest& request, std::function<void(bool)> done) override;

    // The window a panel shown now would sit over; none when there is no window on screen.
    QWindow* parentWindow() const;

private:
    std::function<QWindow*()> m_parentWindow;
};

} // namespace brimvale
