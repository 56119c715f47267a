/*
 * Answers panel questions the way a user would, from queues a test fills. Each call stores its
 * request, takes an answer and runs `done` before it returns. Folder and save questions share
 * `pathAnswers`, so a test fills that queue in the order the code will ask, whichever panel it is.
 */
#pragma once

#include "platform/Panels.h"

#include <deque>
#include <vector>

namespace brimvale::test {

// Panels that answer at once with the answers a test queued (a cancel when none is left), and keep
// every question asked.
class FakePanels final : public Panels {
public:
    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<QString>)> done) override {
        folderRequests.push_back(request);
        done(next());
    }
    void chooseSaveFile(const SaveRequest& request,
                        std::function<void(std::optional<QString>)> done) override {
        saveRequests.push_back(request);
        done(next());
    }
    void confirm(const AlertRequest& request, std::function<void(bool)> done) override {
        alerts.push_back(request);
        // The answer is taken off before `done` runs, so an alert raised inside the callback gets
        // the next one.
        const bool yes = !confirmAnswers.empty() && confirmAnswers.front();
        if (!confirmAnswers.empty())
            confirmAnswers.pop_front();
        done(yes);
    }

    std::deque<std::optional<QString>> pathAnswers;
    std::deque<bool> confirmAnswers;
    std::vector<FolderRequest> folderRequests;
    std::vector<SaveRequest> saveRequests;
    std::vector<AlertRequest> alerts;

private:
    std::optional<QString> next() {
        if (pathAnswers.empty())
            return std::nullopt;
        auto answer = pathAnswers.front();
        pathAnswers.pop_front();
        return answer;
    }
};

} // namespace brimvale::test
