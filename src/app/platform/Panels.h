#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace brimvale {

// The window's modal questions: choosing a folder, choosing where to save a file, and a yes-or-no
// alert. Every question answers later, through its callback on the main thread; an answer of none
// means the user cancelled.
class Panels {
public:
    virtual ~Panels() = default;

    struct FolderRequest {
        QString prompt;  // the accept button's text
        QString message; // a line above the folder list; may be empty
        QString startFolder;
    };
    struct SaveRequest {
        QString fileName;      // the suggested name
        QString typeName;      // "JSON" or "Comma-separated text"
        QString typeExtension; // "json" or "csv": the only files offered
        QString message;
    };
    struct AlertRequest {
        QString message;
        QString informativeText;
        QString defaultButton; // the first button, chosen by Return
        QString cancelButton;
    };

    virtual void chooseFolder(const FolderRequest& request,
                              std::function<void(std::optional<QString>)> done) = 0;
    virtual void chooseSaveFile(const SaveRequest& request,
                                std::function<void(std::optional<QString>)> done) = 0;
    // Answers true when the user chose the default button.
    virtual void confirm(const AlertRequest& request, std::function<void(bool)> done) = 0;
};

// Panels that answer every question as cancelled, for tools and sample screens.
class NoPanels final : public Panels {
public:
    void chooseFolder(const FolderRequest&, std::function<void(std::optional<QString>)> done) override {
        done({});
    }
    void chooseSaveFile(const SaveRequest&, std::function<void(std::optional<QString>)> done) override {
        done({});
    }
    void confirm(const AlertRequest&, std::function<void(bool)> done) override { done(false); }
};

} // namespace brimvale
