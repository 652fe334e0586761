// The in-memory dialog template of a form's template table, in a file of its
// own: the start-up measure's bare dialog (perf/startup) is made from the very
// same bytes as the form, without the rest of the framework.
#include "fw/dialog_template.h"
#include "fw/utf16.h"
#include "fw/win32/form_host.h"

#include <windows.h>

#include <cstdlib>

namespace fw {

namespace {

// The predefined window classes, as atoms in a dialog template.
constexpr std::uint16_t kButtonAtom = 0x0080;
constexpr std::uint16_t kEditAtom = 0x0081;
constexpr std::uint16_t kStaticAtom = 0x0082;
constexpr std::uint16_t kComboBoxAtom = 0x0085;

std::uint16_t classAtom(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Static:
        return kStaticAtom;
    case ControlKind::Edit:
        return kEditAtom;
    case ControlKind::ComboBox:
        return kComboBoxAtom;
    case ControlKind::GroupBox:
    case ControlKind::PushButton:
    case ControlKind::AutoCheckBox:
    case ControlKind::ListView: // named by its class, not by an atom
        break;
    }
    return kButtonAtom;
}

class TemplateWriter
{
public:
    void byte(std::uint8_t b) { m_bytes.push_back(b); }
    void word(std::uint16_t w)
    {
        byte(static_cast<std::uint8_t>(w));
        byte(static_cast<std::uint8_t>(w >> 8));
    }
    void dword(std::uint32_t d)
    {
        word(static_cast<std::uint16_t>(d));
        word(static_cast<std::uint16_t>(d >> 16));
    }
    void alignDword()
    {
        while (m_bytes.size() % 4 != 0)
            byte(0);
    }
    // A zero-terminated UTF-16 string; nullptr writes the empty string.
    void text(const char* utf8)
    {
        if (utf8)
            for (wchar_t c : win32::widen(utf8))
                word(static_cast<std::uint16_t>(c));
        word(0);
    }
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace

namespace win32 {

std::vector<std::uint8_t> buildDialogTemplate(const DialogTemplate& dialogTemplate)
{
    TemplateWriter out;
    out.word(1);      // dlgVer
    out.word(0xFFFF); // signature: extended
    out.dword(0);     // helpID
    out.dword(0);     // exStyle
    out.dword(dialogTemplate.style);
    out.word(static_cast<std::uint16_t>(dialogTemplate.controls.size()));
    out.word(0); // x
    out.word(0); // y
    out.word(static_cast<std::uint16_t>(dialogTemplate.cx));
    out.word(static_cast<std::uint16_t>(dialogTemplate.cy));
    out.word(0); // no menu
    out.word(0); // the dialog class
    out.text(dialogTemplate.caption);
    if (dialogTemplate.style & DS_SETFONT) {
        out.word(static_cast<std::uint16_t>(dialogTemplate.pointSize));
        out.word(0); // weight: the default
        out.byte(0); // not italic
        out.byte(DEFAULT_CHARSET);
        out.text(dialogTemplate.fontName);
    }
    for (const ControlTemplate& control : dialogTemplate.controls) {
        out.alignDword();
        out.dword(0); // helpID
        out.dword(0); // exStyle
        out.dword(control.style);
        out.word(static_cast<std::uint16_t>(control.x));
        out.word(static_cast<std::uint16_t>(control.y));
        out.word(static_cast<std::uint16_t>(control.cx));
        out.word(static_cast<std::uint16_t>(control.cy));
        out.dword(static_cast<std::uint32_t>(control.id));
        if (control.kind == ControlKind::ListView) {
            out.text("SysListView32");
        } else {
            out.word(0xFFFF);
            out.word(classAtom(control.kind));
        }
        const bool icon = control.kind == ControlKind::Static && (control.style & 0x1F) == SS_ICON;
        if (icon && control.caption && control.caption[0] == '#') {
            out.word(0xFFFF);
            out.word(static_cast<std::uint16_t>(std::atoi(control.caption + 1)));
        } else {
            out.text(control.caption);
        }
        out.word(0); // no creation data
    }
    return out.take();
}

} // namespace win32

} // namespace fw
