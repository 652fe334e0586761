// The application's resources as it registers them: the string lookup and the
// dialog templates by number.
#include "fw/dialog_template.h"
#include "fw/strings.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace fw {

namespace {

std::atomic<StringLookup> g_stringLookup{nullptr};

struct TemplateRegistry
{
    std::mutex mutex;
    std::vector<const DialogTemplate*> templates;
};

TemplateRegistry& templateRegistry()
{
    static TemplateRegistry instance;
    return instance;
}

} // namespace

void setStringLookup(StringLookup lookup)
{
    g_stringLookup.store(lookup);
}

std::string LoadString(UINT id)
{
    const StringLookup lookup = g_stringLookup.load();
    return lookup ? lookup(id) : std::string();
}

const DialogTemplate* findDialogTemplate(int id)
{
    TemplateRegistry& r = templateRegistry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.templates.rbegin(); it != r.templates.rend(); ++it) {
        if ((*it)->id == id)
            return *it;
    }
    return nullptr;
}

void registerDialogTemplate(const DialogTemplate& dialogTemplate)
{
    TemplateRegistry& r = templateRegistry();
    std::lock_guard lock(r.mutex);
    // Registering a template again makes it the latest, without a second entry.
    std::erase(r.templates, &dialogTemplate);
    r.templates.push_back(&dialogTemplate);
}

} // namespace fw
