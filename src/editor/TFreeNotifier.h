/*
 * Runs the callback of every registered key when the object is destroyed. Registering a key again
 * replaces its earlier callback. The destructor moves the list out first, so callbacks that add or
 * remove notifications don't change the vector being walked.
 */
#pragma once

#include <functional>
#include <utility>
#include <vector>

// Lets components that reference this one forget it when it is destroyed.
class TFreeNotifier {
public:
    TFreeNotifier() = default;
    TFreeNotifier(const TFreeNotifier&) = delete;
    TFreeNotifier& operator=(const TFreeNotifier&) = delete;
    virtual ~TFreeNotifier() {
        auto observers = std::move(observers_);
        for (auto& o : observers)
            o.second();
    }
    void AddFreeNotification(const void* key, std::function<void()> onFree) {
        RemoveFreeNotification(key);
        observers_.emplace_back(key, std::move(onFree));
    }
    void RemoveFreeNotification(const void* key) {
        std::erase_if(observers_, [key](const auto& o) { return o.first == key; });
    }

private:
    std::vector<std::pair<const void*, std::function<void()>>> observers_;
};
