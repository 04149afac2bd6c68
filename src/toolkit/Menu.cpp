/*
 * Keeps a menu entry's caption and state, reports changes to the form's peer if there is one, and
 * runs the handler when the entry is chosen. A load puts the design values back without notifying.
 */
#include "toolkit/Menu.h"

#include "toolkit/Form.h"

namespace toolkit {

MenuEntry::MenuEntry(Form& form, std::string name, std::string caption, MenuEntry* parent, bool visible)
    : form_(form), name_(std::move(name)), designCaption_(std::move(caption)), designVisible_(visible),
      parent_(parent), caption_(designCaption_), visible_(visible)
{
    // Children stand in construction order, so the order in which entries are constructed is the
    // submenu's order.
    if (parent_ != nullptr)
        parent_->children_.push_back(this);
    form_.Register(*this);
}

void MenuEntry::ResetToDesign()
{
    caption_ = designCaption_;
    enabled_ = true;
    visible_ = designVisible_;
}

void MenuEntry::Notify()
{
    if (FormPeer* peer = form_.Peer())
        peer->MenuChanged(*this);
}

void MenuEntry::SetCaption(std::string caption)
{
    if (caption_ == caption)
        return;
    caption_ = std::move(caption);
    Notify();
}

void MenuEntry::SetEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    Notify();
}

void MenuEntry::Click()
{
    if (enabled_ && children_.empty() && !IsSeparator() && onClick)
        onClick();
}

} // namespace toolkit
