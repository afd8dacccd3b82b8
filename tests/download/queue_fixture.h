#pragma once

// The download queue with an observer that mirrors its rows the way the
// window's list does, so a test sees both the queue's own rows and what a
// list built only from the observer's calls would show.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "download/download_queue.h"
#include "platform/sound.h"
#include "platform/text.h"

namespace zunvo::download::testing {

class MirrorObserver : public DownloadQueueObserver {
public:
    void OnRowAdded(int row, const TaskRow& task) override {
        rows.insert(rows.begin() + row, task);
    }
    void OnRowChanged(int row, const TaskRow& task) override {
        ASSERT_GE(row, 0);
        ASSERT_LT(row, static_cast<int>(rows.size()));
        rows[static_cast<std::size_t>(row)] = task;
    }
    void OnRowRemoved(int row) override { rows.erase(rows.begin() + row); }
    void OnMessage(const std::string& text) override { messages.push_back(text); }
    void OnShowRequested() override { ++shows; }

    std::vector<TaskRow> rows;
    std::vector<std::string> messages;
    int shows = 0;
};

// A store in memory that outlives the queues of one test, like the database
// outlives one run of the client.
class MemoryTaskStore : public DownloadTaskStore {
public:
    void Load(std::function<void(std::vector<SavedTask>)> done) override {
        std::vector<SavedTask> tasks;
        for (const auto& key : order)
            tasks.push_back(saved.at(key));
        done(tasks);
    }
    void Save(const SavedTask& task) override {
        const std::string id = task.key + "#" + std::to_string(task.index);
        if (!saved.count(id))
            order.push_back(id);
        saved[id] = task;
    }
    void Remove(const std::string& key, std::int32_t index) override {
        const std::string id = key + "#" + std::to_string(index);
        saved.erase(id);
        std::erase(order, id);
    }
    std::map<std::string, SavedTask> saved;
    std::vector<std::string> order;
};

// Records the completion sounds instead of playing them.
class SoundLog {
public:
    SoundLog() {
        platform::SetSoundRecorder([this](const std::string& path) { played.push_back(path); });
    }
    ~SoundLog() { platform::SetSoundRecorder({}); }
    std::vector<std::string> played;
};

inline DownloadRequest Request(const std::string& key, int index, const std::string& name,
                               const std::string& address, const std::string& size = "1048576") {
    DownloadRequest request;
    request.cookie = "FTN5K=abcd1234";
    request.name = platform::Utf8ToUtf16(name);
    request.address = address;
    request.key = key;
    request.index = index;
    request.sizeText = size;
    request.sha1 = "sha-" + key;
    request.url = "http://127.0.0.1:1/";
    return request;
}

}  // namespace zunvo::download::testing
