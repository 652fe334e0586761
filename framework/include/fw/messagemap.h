// Message maps: a table per window class that binds a control's click, a timer
// or a private message to a member function.
#pragma once

#include "fw/types.h"

#include <cstddef>
#include <initializer_list>
#include <variant>
#include <vector>

namespace fw {

class CFormView;

// What a table entry reacts to, for dispatch and for inspection.
struct MessageMapKey
{
    UINT message; // WM_COMMAND, WM_TIMER or a private message
    UINT code;    // BN_CLICKED for WM_COMMAND, else 0
    int id;       // control number for WM_COMMAND, else 0
};

class MessageMapBase
{
public:
    virtual ~MessageMapBase() = default;
    virtual std::size_t size() const = 0;
    virtual MessageMapKey keyAt(std::size_t i) const = 0;
    // Runs the first entry that matches; false when none does.
    virtual bool dispatch(CFormView& target, UINT message, UINT code, int id, WPARAM wParam, LPARAM lParam,
                          LRESULT& result) const = 0;
};

template <class T>
struct MessageMapEntry
{
    MessageMapKey key;
    std::variant<void (T::*)(), LRESULT (T::*)(WPARAM, LPARAM), void (T::*)(UINT_PTR)> handler;
};

template <class T>
MessageMapEntry<T> onClicked(int id, void (T::*handler)())
{
    return {{WM_COMMAND, BN_CLICKED, id}, handler};
}

template <class T>
MessageMapEntry<T> onMessage(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    return {{message, 0, 0}, handler};
}

template <class T>
MessageMapEntry<T> onTimer(void (T::*handler)(UINT_PTR))
{
    return {{WM_TIMER, 0, 0}, handler};
}

template <class T>
class MessageMap final : public MessageMapBase
{
public:
    MessageMap(std::initializer_list<MessageMapEntry<T>> entries) : m_entries(entries) {}

    std::size_t size() const override { return m_entries.size(); }
    MessageMapKey keyAt(std::size_t i) const override { return m_entries.at(i).key; }

    bool dispatch(CFormView& target, UINT message, UINT code, int id, WPARAM wParam, LPARAM lParam,
                  LRESULT& result) const override
    {
        for (const auto& entry : m_entries) {
            if (entry.key.message != message || entry.key.code != code || entry.key.id != id)
                continue;
            auto& self = static_cast<T&>(target);
            result = 0;
            if (auto fn = std::get_if<void (T::*)()>(&entry.handler))
                (self.**fn)();
            else if (auto fn = std::get_if<LRESULT (T::*)(WPARAM, LPARAM)>(&entry.handler))
                result = (self.**fn)(wParam, lParam);
            else if (auto fn = std::get_if<void (T::*)(UINT_PTR)>(&entry.handler))
                (self.**fn)(static_cast<UINT_PTR>(wParam));
            return true;
        }
        return false;
    }

private:
    std::vector<MessageMapEntry<T>> m_entries;
};

} // namespace fw
