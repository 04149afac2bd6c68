#include "QtBackend.h"

#include "QtFormPeer.h"
#include "toolkit/Control.h"
#include "toolkit/Form.h"
#include "toolkit/Menu.h"
#include "toolkit/Timer.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace qtbackend {

namespace {

QtFormPeer* PeerOf(const toolkit::Form& form) { return dynamic_cast<QtFormPeer*>(form.Peer()); }

QMessageBox::Icon IconOf(int style)
{
    switch (style & 0x70) {
    case 16:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case 48:
        return QMessageBox::Warning;
    case 64:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The entries of one level of a menu; invisible ones are left out.
void AddEntries(QMenu& menu, const toolkit::MenuEntry& parent, OpenMenu& open)
{
    for (toolkit::MenuEntry* entry : parent.Children()) {
        if (!entry->Visible())
            continue;
        if (entry->IsSeparator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (!entry->Children().empty()) {
            QMenu* submenu = menu.addMenu(QString::fromStdString(entry->Caption()));
            AddEntries(*submenu, *entry, open);
            action = submenu->menuAction();
        } else {
            action = menu.addAction(QString::fromStdString(entry->Caption()));
        }
        action->setEnabled(entry->Enabled());
        open.actions.emplace_back(entry, action);
    }
}

} // namespace

QtBackend::QtBackend(QIcon programIcon) : programIcon_(std::move(programIcon))
{
    // The program ends when its own code says so, never because Qt saw its last window go:
    // a resident program hides its window and lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtBackend::~QtBackend()
{
    timers_.clear();
    // Windows of unloaded forms wait for deleteLater; after the last event loop nothing else
    // would delete them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<toolkit::FormPeer> QtBackend::CreateWindow(toolkit::Form& form)
{
    return std::make_unique<QtFormPeer>(form, programIcon_);
}

void QtBackend::StartTimer(toolkit::Timer& timer)
{
    std::unique_ptr<QTimer>& qtimer = timers_[&timer];
    if (!qtimer) {
        qtimer = std::make_unique<QTimer>();
        QObject::connect(qtimer.get(), &QTimer::timeout, qtimer.get(), [&timer]() noexcept { timer.Fire(); });
    }
    // A coarse timer may be 5% late, which is nothing at 500 ms and saves wake-ups, but a
    // 10 ms timer must tick every 10 ms. Qt coalesces missed ticks of both kinds.
    qtimer->setTimerType(timer.Interval() < 100 ? Qt::PreciseTimer : Qt::CoarseTimer);
    qtimer->start(timer.Interval());
}

void QtBackend::StopTimer(toolkit::Timer& timer)
{
    const auto found = timers_.find(&timer);
    if (found == timers_.end())
        return;
    // A handler may stop its own timer: the QTimer goes once Qt is out of its timeout.
    QTimer* qtimer = found->second.release();
    timers_.erase(found);
    qtimer->stop();
    qtimer->disconnect();
    qtimer->deleteLater();
}

int QtBackend::MessageBox(const std::string& text, int style, const std::string& title)
{
    const bool withCancel = (style & 0x0F) == toolkit::vbOKCancel;
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(title));
    box.setWindowIcon(programIcon_);
    box.setIcon(IconOf(style));
    box.setTextFormat(Qt::PlainText);
    QString body = QString::fromStdString(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(body);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = withCancel ? box.addButton(QMessageBox::Cancel) : nullptr;
    box.setDefaultButton(ok);
    // Esc and the close button answer as the last button does.
    box.setEscapeButton(cancel != nullptr ? cancel : ok);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == ok)
        return toolkit::vbOK;
    // Cancel, or nothing at all: the application quit while the box was open.
    return cancel != nullptr ? toolkit::vbCancel : toolkit::vbOK;
}

void QtBackend::DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtBackend::RunModal(toolkit::Form& form)
{
    QtFormPeer* peer = PeerOf(form);
    if (peer == nullptr || !form.Visible() || !form.IsModal())
        return;
    // The peer ends the loop when the window is hidden or goes; quitting the application ends
    // every loop.
    QEventLoop loop;
    const QPointer<QtFormPeer> alive(peer);
    peer->SetModalLoop(&loop);
    loop.exec(QEventLoop::DialogExec);
    if (alive)
        alive->SetModalLoop(nullptr);
}

toolkit::MenuEntry* QtBackend::PopupMenu(toolkit::Form& form, toolkit::MenuEntry& menu)
{
    QtFormPeer* peer = PeerOf(form);
    if (peer == nullptr)
        return nullptr;
    QMenu popup;
    OpenMenu open;
    open.menu = &popup;
    AddEntries(popup, menu, open);
    const QPointer<QtFormPeer> alive(peer);
    OpenMenu* outer = peer->SetOpenMenu(&open);
    const QAction* chosen = popup.exec(QCursor::pos());
    // The form was unloaded while its menu was open: nothing it held may run now.
    if (!alive)
        return nullptr;
    alive->SetOpenMenu(outer);
    if (chosen == nullptr)
        return nullptr;
    for (const auto& [entry, action] : open.actions)
        if (action == chosen)
            return entry;
    return nullptr;
}

void QtBackend::Quit(int exitCode) { QCoreApplication::exit(exitCode); }

QWidget* QtBackend::WindowOf(const toolkit::Form& form)
{
    const QtFormPeer* peer = PeerOf(form);
    return peer != nullptr ? peer->Window() : nullptr;
}

QWidget* QtBackend::WidgetOf(const toolkit::Control& control)
{
    const QtFormPeer* peer = PeerOf(control.Owner());
    return peer != nullptr ? peer->WidgetOf(control) : nullptr;
}

} // namespace qtbackend
