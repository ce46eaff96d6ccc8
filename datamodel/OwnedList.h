#pragma once
// Ownership helpers of the design tree: a unique pointer that releases through
// the module's tracked storage, and the owned list the tree nodes and items
// keep their children in.
//
// An owned list frees its entries from the last to the first, each through its
// (virtual) destructor, as the tree's lists always did; removing an entry
// without freeing it hands it back to the caller.

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/VYRLog.h"

template <typename T>
struct TCTrackedDeleter {
    TCTrackedDeleter() noexcept = default;
    // An owner of a derived object passes it on to an owner of its base
    // (every tree class releases through a virtual destructor).
    template <typename U>
    requires std::is_convertible_v<U*, T*> TCTrackedDeleter(const TCTrackedDeleter<U>&)
    noexcept {}
    void operator()(T* object) const noexcept { TrackedDelete(object); }
};

// An object held in tracked storage and released when the pointer goes.
template <typename T>
using TOwned = std::unique_ptr<T, TCTrackedDeleter<T>>;

template <typename T, typename... Args>
TOwned<T> MakeOwned(Args&&... args)
{
    return TOwned<T>(TrackedNew<T>(std::forward<Args>(args)...));
}

template <typename T>
class TCOwnedList {
public:
    TCOwnedList() = default;
    ~TCOwnedList() { Clear(); }
    TCOwnedList(const TCOwnedList&) = delete;
    TCOwnedList& operator=(const TCOwnedList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    // Entry i; none outside 0 .. Count-1.
    T* Get(int i) const
    {
        if (i < 0 || i >= Count()) return nullptr;
        return items_[static_cast<std::size_t>(i)];
    }
    T* Last() const { return items_.empty() ? nullptr : items_.back(); }

    // Appends the entry and takes it over; returns it.
    T* Add(TOwned<T> item)
    {
        items_.reserve(items_.size() + 1);  // no leak if growing fails
        T* raw = item.release();
        items_.push_back(raw);
        return raw;
    }

    int IndexOf(const T* item) const
    {
        auto found = std::find(items_.begin(), items_.end(), item);
        return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
    }

    // Takes the entry out of the list without freeing it; false when absent.
    bool Remove(const T* item) { return Delete(IndexOf(item)); }
    // Takes entry i out without freeing it; false outside 0 .. Count-1.
    bool Delete(int i)
    {
        if (i < 0 || i >= Count()) return false;
        items_.erase(items_.begin() + i);
        return true;
    }

    // Frees every entry, the last first (null entries are removed as well).
    void Clear()
    {
        while (!items_.empty()) {
            T* item = items_.back();
            items_.pop_back();
            if (item != nullptr) TrackedDelete(item);
        }
    }

    // The entries in order (for routines that take a span of pointers).
    const std::vector<T*>& Items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<T*> items_;
};

// An owned list that may be absent (count -1), as the tree's lists are.
template <typename T>
using TOwnedList = TOwned<TCOwnedList<T>>;

template <typename T>
TOwnedList<T> MakeOwnedList()
{
    return MakeOwned<TCOwnedList<T>>();
}

// Leaves the list present and empty: frees the entries of a list there is,
// makes one where there is none.
template <typename T>
void ClearOrMake(TOwnedList<T>& list)
{
    if (list) {
        list->Clear();
    } else {
        list = MakeOwnedList<T>();
    }
}
