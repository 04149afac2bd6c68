/*
 * Keeps the state of the controls on the program's side and tells the form's peer, if there is
 * one, about changes. Setters return early when the value is already right, which saves needless
 * notifications. User input comes in through separate methods: clicks count only on enabled
 * controls, and text is limited in characters, not bytes.
 */
#include "toolkit/Control.h"

#include "toolkit/Form.h"

#include <algorithm>

namespace toolkit {

// Counts the bytes that start a UTF-8 character and skips continuation bytes (10xxxxxx): "内存" is 6
// bytes but 2 characters.
std::size_t CharacterCount(const std::string& text)
{
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

namespace {
// The first `count` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cuts where the next character starts, so no sequence is split.
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}
} // namespace

Control::Control(Form& form, ControlKind kind, ControlSpec spec)
    : form_(form), kind_(kind), spec_(std::move(spec)), caption_(spec_.caption),
      enabled_(spec_.enabled), visible_(spec_.visible)
{
    form_.Register(*this);
}

// Notifies nobody, so a window already showing the control would keep the old state.
void Control::ResetToDesign()
{
    caption_ = spec_.caption;
    enabled_ = spec_.enabled;
    visible_ = spec_.visible;
}

void Control::Notify(ControlProperty property)
{
    if (FormPeer* peer = form_.Peer())
        peer->ControlChanged(*this, property);
}

void Control::SetEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    Notify(ControlProperty::Enabled);
}

void Control::SetVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    Notify(ControlProperty::Visible);
}

void Control::SetCaptionValue(std::string caption, bool notifyPeer)
{
    if (caption_ == caption)
        return;
    caption_ = std::move(caption);
    if (notifyPeer)
        Notify(ControlProperty::Caption);
}

void Label::UserClick()
{
    if (Enabled() && onClick)
        onClick();
}

void Button::UserClick()
{
    if (Enabled() && onClick)
        onClick();
}

void TextBox::SetFocus()
{
    Owner().focused_ = this;
    if (FormPeer* peer = Owner().Peer())
        peer->SetFocus(*this);
}

void TextBox::UserEdit(std::string text)
{
    const std::size_t max = static_cast<std::size_t>(MaxLength());
    if (max > 0) {
        // Text set by code may exceed the maximum; it can then be edited but not lengthened: with
        // a maximum of 2, "100" allows 3 characters.
        const std::size_t limit = std::max(max, CharacterCount(Text()));
        if (CharacterCount(text) > limit) {
            // Stays silent when the cut text equals the old one ("10" edited to "105"), hence the
            // separate notification.
            SetCaptionValue(FirstCharacters(text, limit));
            Notify(ControlProperty::Caption); // the platform's widget shows more than we keep
            return;
        }
    }
    // The widget already shows this text, so the peer is not told.
    SetCaptionValue(std::move(text), false);
}

void TextBox::UserType(const std::string& typed)
{
    std::string text = Text();
    std::size_t count = CharacterCount(text);
    const std::size_t max = static_cast<std::size_t>(MaxLength());
    for (std::size_t i = 0; i < typed.size();) {
        std::size_t next = i + 1;
        // Takes in the continuation bytes, so a character is added whole or not at all.
        while (next < typed.size() && (static_cast<unsigned char>(typed[next]) & 0xC0) == 0x80)
            ++next;
        if (max > 0 && count >= max)
            break;
        text.append(typed, i, next - i);
        ++count;
        i = next;
    }
    SetCaptionValue(std::move(text));
}

void CheckBox::SetValue(bool checked)
{
    if (checked_ == checked)
        return;
    // Stored before the calls below, so the handler reads the new value, and setting that same
    // value again returns at once.
    checked_ = checked;
    Notify(ControlProperty::Value);
    if (onClick)
        onClick();
}

void CheckBox::UserClick()
{
    if (Enabled())
        SetValue(!checked_);
}

void CheckBox::ResetToDesign()
{
    Control::ResetToDesign();
    // Assigned directly, so resetting does not run onClick.
    checked_ = Spec().checked;
}

} // namespace toolkit
