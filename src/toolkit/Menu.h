#pragma once

#include <functional>
#include <string>
#include <vector>

namespace toolkit {

class Form;

// A menu entry; its children form its submenu. A caption of "-" makes a separator.
class MenuEntry {
public:
    MenuEntry(Form& form, std::string name, std::string caption, MenuEntry* parent = nullptr,
              bool visible = true);
    MenuEntry(const MenuEntry&) = delete;
    MenuEntry& operator=(const MenuEntry&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    bool IsSeparator() const { return caption_ == "-"; }
    MenuEntry* Parent() const { return parent_; }
    const std::vector<MenuEntry*>& Children() const { return children_; }
    Form& Owner() const { return form_; }

    std::function<void()> onClick;
    // Choosing the entry: runs its handler when it is enabled and has no submenu.
    void Click();

private:
    friend class Form;
    void ResetToDesign();
    void Notify();

    Form& form_;
    std::string name_;
    std::string designCaption_;
    bool designVisible_;
    MenuEntry* parent_;
    std::vector<MenuEntry*> children_;
    std::string caption_;
    bool enabled_ = true;
    bool visible_ = true;
};

} // namespace toolkit
