#include "halvorine/platform/gsettings_desktop_shortcuts.hpp"

#include "glib_handles.hpp"

#include <gio/gio.h>

namespace halvorine {
namespace {

constexpr const char* keybindingsSchema = "org.gnome.desktop.wm.keybindings";
constexpr const char* switchInputSourceKey = "switch-input-source";

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct SchemaKeyUnref {
    void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};
struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};

} // namespace

GSettingsDesktopShortcuts::GSettingsDesktopShortcuts(GSettingsBackend* backend)
    : backend_(backend ? static_cast<GSettingsBackend*>(g_object_ref(backend)) : nullptr) {}

GSettingsDesktopShortcuts::~GSettingsDesktopShortcuts() {
    if (backend_) {
        g_object_unref(backend_);
    }
}

// Looked up before it is opened: GSettings ends the process when asked for a
// schema or a key it does not have.
std::vector<std::string> GSettingsDesktopShortcuts::inputSourceSwitch() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return {};
    }
    const std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        g_settings_schema_source_lookup(source, keybindingsSchema, TRUE));
    if (!schema || !g_settings_schema_has_key(schema.get(), switchInputSourceKey)) {
        return {};
    }
    const std::unique_ptr<GSettingsSchemaKey, SchemaKeyUnref> key(
        g_settings_schema_get_key(schema.get(), switchInputSourceKey));
    if (!g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()), G_VARIANT_TYPE_STRING_ARRAY)) {
        return {};
    }
    const glib::Object<GSettings> settings(g_settings_new_full(schema.get(), backend_, nullptr));
    const std::unique_ptr<gchar*, StrvFree> values(g_settings_get_strv(settings.get(), switchInputSourceKey));
    std::vector<std::string> accelerators;
    for (gchar** value = values.get(); value && *value; ++value) {
        accelerators.emplace_back(*value);
    }
    return accelerators;
}

} // namespace halvorine
