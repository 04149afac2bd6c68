#pragma once

#include "toolkit/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace toolkit {

class Form;
class Frame;

enum class ControlKind : std::uint8_t { Label, TextBox, Button, CheckBox, Frame };
enum class ControlProperty : std::uint8_t { Caption, Enabled, Visible, Value };

// Design-time description of a control; a load starts every control from it again.
struct ControlSpec {
    std::string name;
    Frame* container = nullptr; // nullptr: the form itself
    Rect bounds;
    int tabIndex = 0;
    std::string caption; // a text box's text
    Color back = colors::Black;
    Color fore = Color::System(SystemColor::ButtonText);
    bool enabled = true;
    bool visible = true;
    int maxLength = 0; // text boxes: characters the user can type, 0 = no limit
    bool checked = false;
};

class Control {
public:
    Control(Form& form, ControlKind kind, ControlSpec spec);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control() = default;

    ControlKind Kind() const { return kind_; }
    const ControlSpec& Spec() const { return spec_; }
    const std::string& Name() const { return spec_.name; }
    Form& Owner() const { return form_; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    // What the user acts on; runs the control's handler as the platform would.
    virtual void UserClick() {}

    // The labels beside a control that name it for a screen reader, in reading order.
    void NameBy(std::vector<const Control*> labels) { namedBy_ = std::move(labels); }
    const std::vector<const Control*>& NamedBy() const { return namedBy_; }

protected:
    const std::string& CaptionValue() const { return caption_; }
    void SetCaptionValue(std::string caption, bool notifyPeer = true);
    void Notify(ControlProperty property);
    virtual void ResetToDesign();

private:
    friend class Form;
    Form& form_;
    ControlKind kind_;
    ControlSpec spec_;
    std::string caption_;
    bool enabled_ = true;
    bool visible_ = true;
    std::vector<const Control*> namedBy_;
};

class Label final : public Control {
public:
    Label(Form& form, ControlSpec spec) : Control(form, ControlKind::Label, std::move(spec)) {}
    const std::string& Caption() const { return CaptionValue(); }
    void SetCaption(std::string caption) { SetCaptionValue(std::move(caption)); }
    std::function<void()> onClick;
    void UserClick() override;
};

class Frame final : public Control {
public:
    Frame(Form& form, ControlSpec spec) : Control(form, ControlKind::Frame, std::move(spec)) {}
    const std::string& Caption() const { return CaptionValue(); }
};

class Button final : public Control {
public:
    Button(Form& form, ControlSpec spec) : Control(form, ControlKind::Button, std::move(spec)) {}
    const std::string& Caption() const { return CaptionValue(); }
    std::function<void()> onClick;
    void UserClick() override; // only while enabled
};

class TextBox final : public Control {
public:
    TextBox(Form& form, ControlSpec spec) : Control(form, ControlKind::TextBox, std::move(spec)) {}
    const std::string& Text() const { return CaptionValue(); }
    // Code may assign any length; the maximum length limits only what the user types.
    void SetText(std::string text) { SetCaptionValue(std::move(text)); }
    int MaxLength() const { return Spec().maxLength; }
    void SetFocus();
    // The user's edit: the text now in the box. A typed text beyond the maximum length is cut
    // back to it (or to the earlier length, if code put a longer text there).
    void UserEdit(std::string text);
    // The user types at the end of the text, character by character.
    void UserType(const std::string& typed);
};

class CheckBox final : public Control {
public:
    CheckBox(Form& form, ControlSpec spec) : Control(form, ControlKind::CheckBox, std::move(spec)) {}
    bool Value() const { return checked_; }
    // Runs the click handler exactly when the value changes, as a user click does.
    void SetValue(bool checked);
    std::function<void()> onClick;
    void UserClick() override; // toggles, while enabled

private:
    void ResetToDesign() override;
    bool checked_ = false;
};

// Counts characters of a UTF-8 text (the unit a text box's maximum length is in).
std::size_t CharacterCount(const std::string& text);

} // namespace toolkit
