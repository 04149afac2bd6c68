#pragma once

#include "toolkit/Backend.h"

#include <QIcon>

#include <map>
#include <memory>

class QTimer;
class QWidget;

namespace toolkit {
class Control;
class Form;
} // namespace toolkit

namespace qtbackend {

// The windowing layer on Qt Widgets. Every form becomes a top-level QWidget holding the real
// Qt widget of each of its controls; timers, message boxes, modal loops and popup menus are
// Qt's own. Construct it once the QApplication exists, and let it outlive the forms.
class QtBackend final : public toolkit::Backend {
public:
    explicit QtBackend(QIcon programIcon);
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;
    ~QtBackend() override;

    std::unique_ptr<toolkit::FormPeer> CreateWindow(toolkit::Form& form) override;
    void StartTimer(toolkit::Timer& timer) override;
    void StopTimer(toolkit::Timer& timer) override;
    int MessageBox(const std::string& text, int style, const std::string& title) override;
    void DoEvents() override;
    void RunModal(toolkit::Form& form) override;
    toolkit::MenuEntry* PopupMenu(toolkit::Form& form, toolkit::MenuEntry& menu) override;
    void Quit(int exitCode) override;

    // For tests: the window of a loaded form and the widget of one of its controls, or nullptr.
    static QWidget* WindowOf(const toolkit::Form& form);
    static QWidget* WidgetOf(const toolkit::Control& control);

private:
    QIcon programIcon_;
    std::map<const toolkit::Timer*, std::unique_ptr<QTimer>> timers_;
};

} // namespace qtbackend
