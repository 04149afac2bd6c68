#pragma once

#include "toolkit/Backend.h"

#include <QIcon>
#include <QObject>

#include <map>
#include <utility>
#include <vector>

class QAction;
class QEventLoop;
class QMenu;
class QStyle;
class QWidget;

namespace toolkit {
class Control;
class Form;
class MenuEntry;
} // namespace toolkit

namespace qtbackend {

class FormWindow;

// A popup menu while it is open: the action that shows each entry, so that changes the
// program makes meanwhile reach the open menu.
struct OpenMenu {
    std::vector<std::pair<toolkit::MenuEntry*, QAction*>> actions;
    QMenu* menu = nullptr;
};

// The window of one loaded form. It is a QObject so that every connection and event filter
// that leads back into the form dies with it, even while its widgets wait for deleteLater.
class QtFormPeer final : public QObject, public toolkit::FormPeer {
public:
    QtFormPeer(toolkit::Form& form, const QIcon& programIcon);
    QtFormPeer(const QtFormPeer&) = delete;
    QtFormPeer& operator=(const QtFormPeer&) = delete;
    ~QtFormPeer() override;

    void FormChanged(toolkit::FormProperty property) override;
    void ControlChanged(toolkit::Control& control, toolkit::ControlProperty property) override;
    void MenuChanged(toolkit::MenuEntry& entry) override;
    void SetFocus(toolkit::Control& control) override;
    void BringToForeground() override;

    QWidget* Window() const;
    QWidget* WidgetOf(const toolkit::Control& control) const;

    // The modal loop to end when the window is hidden or goes away.
    void SetModalLoop(QEventLoop* loop) { modalLoop_ = loop; }
    // The popup menu that shows this form's entries now; returns the one it replaces.
    OpenMenu* SetOpenMenu(OpenMenu* menu) { return std::exchange(openMenu_, menu); }

    // The close box: true when the window may go.
    bool CloseRequested() noexcept;

protected:
    bool eventFilter(QObject* watched, QEvent* event) noexcept override;

private:
    QWidget* Create(toolkit::Control& control);
    void Connect(toolkit::Control& control, QWidget* widget);
    void ApplyCaption(toolkit::Control& control, QWidget* widget);
    void ApplyValue(toolkit::Control& control, QWidget* widget);
    void ChainTabOrder();
    void NameByLabels();
    void ApplyVisible();
    void ApplyTopmost();

    toolkit::Form* form_;
    FormWindow* window_;
    QStyle* frameStyle_ = nullptr; // the window's child, shared by its frames
    std::map<const toolkit::Control*, QWidget*> widgets_;
    std::map<const QObject*, toolkit::Control*> links_; // labels that run a handler when clicked
    const toolkit::Control* userEditing_ = nullptr; // the text box whose typing is being handed on
    QEventLoop* modalLoop_ = nullptr;
    OpenMenu* openMenu_ = nullptr;
};

} // namespace qtbackend
