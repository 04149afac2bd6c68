#include "QtFormPeer.h"

#include "toolkit/Control.h"
#include "toolkit/Form.h"
#include "toolkit/Menu.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCommonStyle>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace qtbackend {

// The top-level widget of a form. Its owner is cleared when the peer goes, so a close event
// that arrives while the widget waits for deleteLater reaches nothing.
class FormWindow final : public QWidget {
public:
    QtFormPeer* owner = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (owner != nullptr && !owner->CloseRequested()) {
            event->ignore();
            return;
        }
        event->accept();
    }
};

namespace {

// The classic desktop's colours for disabled text and for the face of 3D elements.
const QColor GrayText(109, 109, 109);
const QColor ButtonFace(240, 240, 240);

QColor ToQColor(const toolkit::Color& color)
{
    if (!color.isSystem)
        return QColor(color.r, color.g, color.b);
    switch (color.system) {
    case toolkit::SystemColor::ButtonFace:
        return ButtonFace;
    case toolkit::SystemColor::WindowFrame:
    case toolkit::SystemColor::WindowText:
    case toolkit::SystemColor::ButtonText:
        break;
    }
    return QColor(0, 0, 0);
}

QString ToQString(const std::string& text)
{
    return QString::fromStdString(text);
}

// Pixels per twip, horizontally and vertically, on the screen's logical DPI.
struct Scale {
    double x = 1.0 / toolkit::TwipsPerPixelAt96Dpi;
    double y = 1.0 / toolkit::TwipsPerPixelAt96Dpi;
};

Scale ScreenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    return {screen->logicalDotsPerInchX() / (96.0 * toolkit::TwipsPerPixelAt96Dpi),
            screen->logicalDotsPerInchY() / (96.0 * toolkit::TwipsPerPixelAt96Dpi)};
}

int ToPixels(int twips, double scale)
{
    return static_cast<int>(std::lround(twips * scale));
}

// Both edges are rounded, so that controls that touch in twips still touch in pixels.
QRect ToPixels(const toolkit::Rect& bounds, const Scale& scale)
{
    const int left = ToPixels(bounds.left, scale.x);
    const int top = ToPixels(bounds.top, scale.y);
    return {left, top, ToPixels(bounds.left + bounds.width, scale.x) - left,
            ToPixels(bounds.top + bounds.height, scale.y) - top};
}

void SetRole(QPalette& palette, QPalette::ColorRole role, const QColor& color, const QColor& disabled)
{
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, disabled);
}

// Back and fore colours go into the palette roles each widget paints with, so the widgets stay
// the style's own; disabled text turns grey whatever its colour.
void ApplyColors(toolkit::ControlKind kind, QWidget& widget, const toolkit::Color& backColor,
                 const toolkit::Color& foreColor)
{
    const QColor back = ToQColor(backColor);
    const QColor fore = ToQColor(foreColor);
    QPalette palette = widget.palette();
    switch (kind) {
    case toolkit::ControlKind::Label:
        SetRole(palette, QPalette::Window, back, back);
        SetRole(palette, QPalette::WindowText, fore, GrayText);
        widget.setAutoFillBackground(true);
        break;
    case toolkit::ControlKind::Frame:
        // Styles take a group box's caption colour from either role.
        SetRole(palette, QPalette::Window, back, back);
        SetRole(palette, QPalette::WindowText, fore, GrayText);
        SetRole(palette, QPalette::Text, fore, GrayText);
        widget.setAutoFillBackground(true);
        break;
    case toolkit::ControlKind::TextBox:
        SetRole(palette, QPalette::Base, back, back);
        SetRole(palette, QPalette::Text, fore, GrayText);
        // Styles shade an edit's frame from the window colour; the classic frame is drawn in
        // the button face's 3D colours, so a box on a black form is still seen as one.
        SetRole(palette, QPalette::Window, ButtonFace, ButtonFace);
        break;
    case toolkit::ControlKind::Button:
        SetRole(palette, QPalette::Button, back, back);
        SetRole(palette, QPalette::ButtonText, fore, GrayText);
        break;
    case toolkit::ControlKind::CheckBox:
        // Buttons fill their background with the button role, and styles draw the caption in
        // either text role.
        SetRole(palette, QPalette::Window, back, back);
        SetRole(palette, QPalette::Button, back, back);
        SetRole(palette, QPalette::WindowText, fore, GrayText);
        SetRole(palette, QPalette::ButtonText, fore, GrayText);
        // The box itself keeps the classic look, a black mark on white, whatever the colours
        // of the container it sits in.
        SetRole(palette, QPalette::Base, Qt::white, ButtonFace);
        SetRole(palette, QPalette::Text, Qt::black, GrayText);
        widget.setAutoFillBackground(true);
        break;
    }
    widget.setPalette(palette);
}

// Screen readers tell windows apart by their role: a form is a frame, a modal one a dialog.
class FormWindowAccessible final : public QAccessibleWidget {
public:
    explicit FormWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QAccessible::Role role() const override
    {
        return widget()->isModal() ? QAccessible::Dialog : QAccessible::Window;
    }
};

QAccessibleInterface* FormWindowFactory(const QString&, QObject* object)
{
    auto* window = dynamic_cast<FormWindow*>(object);
    return window != nullptr ? new FormWindowAccessible(window) : nullptr;
}

bool TakesFocus(toolkit::ControlKind kind)
{
    return kind == toolkit::ControlKind::TextBox || kind == toolkit::ControlKind::Button ||
           kind == toolkit::ControlKind::CheckBox;
}

} // namespace

QtFormPeer::QtFormPeer(toolkit::Form& form, const QIcon& programIcon) : form_(&form), window_(new FormWindow)
{
    window_->owner = this;
    static const bool accessibleWindows = (QAccessible::installFactory(FormWindowFactory), true);
    (void)accessibleWindows;
    const toolkit::FormSpec& spec = form.Spec();
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (spec.minButton)
        flags |= Qt::WindowMinimizeButtonHint;
    if (spec.maxButton)
        flags |= Qt::WindowMaximizeButtonHint;
    window_->setWindowFlags(flags);
    window_->setWindowTitle(ToQString(form.Caption()));
    if (spec.programIcon)
        window_->setWindowIcon(programIcon);

    const Scale scale = ScreenScale();
    window_->setFixedSize(ToPixels(spec.clientWidth, scale.x), ToPixels(spec.clientHeight, scale.y));
    QPalette palette = window_->palette();
    const QColor back = ToQColor(spec.back);
    SetRole(palette, QPalette::Window, back, back);
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);

    for (toolkit::Control* control : form.Controls())
        Create(*control);
    for (auto& [control, widget] : widgets_)
        widget->setGeometry(ToPixels(control->Spec().bounds, scale));
    ChainTabOrder();
    NameByLabels();
}

// A screen reader names a text box or check box by the labels beside it.
void QtFormPeer::NameByLabels()
{
    for (auto& [control, widget] : widgets_) {
        if (control->NamedBy().empty())
            continue;
        QStringList parts;
        for (const toolkit::Control* label : control->NamedBy()) {
            parts << ToQString(label->Spec().caption);
            if (auto* shown = qobject_cast<QLabel*>(WidgetOf(*label));
                shown != nullptr && control->NamedBy().size() == 1)
                shown->setBuddy(widget);
        }
        widget->setAccessibleName(parts.join(QLatin1Char(' ')));
    }
}

QtFormPeer::~QtFormPeer()
{
    // The form may be unloading from inside one of the window's own event handlers, so the
    // window is only hidden here and deleted once Qt is out of it. Nothing of it may call
    // back into the form from now on.
    window_->owner = nullptr;
    for (auto& [control, widget] : widgets_) {
        widget->disconnect(this);
        widget->removeEventFilter(this);
    }
    if (openMenu_ != nullptr && openMenu_->menu != nullptr)
        openMenu_->menu->close();
    if (modalLoop_ != nullptr)
        modalLoop_->quit();
    window_->hide();
    window_->deleteLater();
}

QWidget* QtFormPeer::Create(toolkit::Control& control)
{
    if (QWidget* made = WidgetOf(control))
        return made;
    // A container is built before what it holds, whatever the order the form declares them in.
    QWidget* parent = window_;
    if (toolkit::Frame* container = control.Spec().container; container != nullptr && container != &control)
        parent = Create(*container);

    QWidget* widget = nullptr;
    switch (control.Kind()) {
    case toolkit::ControlKind::Label: {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        widget = label;
        break;
    }
    case toolkit::ControlKind::TextBox:
        widget = new QLineEdit(parent);
        break;
    case toolkit::ControlKind::Button:
        widget = new QPushButton(parent);
        break;
    case toolkit::ControlKind::CheckBox:
        widget = new QCheckBox(parent);
        break;
    case toolkit::ControlKind::Frame:
        widget = new QGroupBox(parent);
        // Qt's common style draws the classic frame: an etched line with the caption on it.
        // Desktop styles put the caption above the line, across controls placed just below it.
        if (frameStyle_ == nullptr) {
            frameStyle_ = new QCommonStyle;
            frameStyle_->setParent(window_);
        }
        widget->setStyle(frameStyle_);
        break;
    }
    if (!TakesFocus(control.Kind()))
        widget->setFocusPolicy(Qt::NoFocus);
    ApplyColors(control.Kind(), *widget, control.Spec().back, control.Spec().fore);
    ApplyCaption(control, widget);
    ApplyValue(control, widget);
    widget->setEnabled(control.Enabled());
    // Children show with their window. Showing one of a hidden window now would size it to its
    // text, which loads fonts and lays text out for a window that may never be shown.
    if (!control.Visible())
        widget->hide();
    Connect(control, widget);
    widgets_[&control] = widget;
    return widget;
}

void QtFormPeer::Connect(toolkit::Control& control, QWidget* widget)
{
    // Qt cannot unwind through its event dispatch: the handlers are noexcept, so an exception
    // escaping the program's code ends it there rather than corrupting Qt's state.
    switch (control.Kind()) {
    case toolkit::ControlKind::Label:
        if (static_cast<toolkit::Label&>(control).onClick) {
            widget->setCursor(Qt::PointingHandCursor);
            widget->installEventFilter(this);
            links_[widget] = &control;
        }
        break;
    case toolkit::ControlKind::TextBox: {
        auto& textBox = static_cast<toolkit::TextBox&>(control);
        connect(static_cast<QLineEdit*>(widget), &QLineEdit::textEdited, this,
                [this, &textBox](const QString& text) noexcept {
                    const QPointer<QtFormPeer> alive(this);
                    userEditing_ = &textBox;
                    textBox.UserEdit(text.toStdString());
                    if (alive)
                        userEditing_ = nullptr;
                });
        break;
    }
    case toolkit::ControlKind::Button: {
        auto& button = static_cast<toolkit::Button&>(control);
        connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this,
                [&button]() noexcept { button.UserClick(); });
        break;
    }
    case toolkit::ControlKind::CheckBox: {
        auto& checkBox = static_cast<toolkit::CheckBox&>(control);
        auto* box = static_cast<QCheckBox*>(widget);
        connect(box, &QCheckBox::toggled, this, [this, &checkBox, box]() noexcept {
            const QPointer<QtFormPeer> alive(this);
            checkBox.UserClick();
            // Qt has already toggled the box; the control decides (it may be disabled, or its
            // handler may set the value back).
            if (alive)
                ApplyValue(checkBox, box);
        });
        break;
    }
    case toolkit::ControlKind::Frame:
        break;
    }
}

void QtFormPeer::ApplyCaption(toolkit::Control& control, QWidget* widget)
{
    switch (control.Kind()) {
    case toolkit::ControlKind::Label:
        static_cast<QLabel*>(widget)->setText(ToQString(static_cast<toolkit::Label&>(control).Caption()));
        break;
    case toolkit::ControlKind::TextBox: {
        auto* edit = static_cast<QLineEdit*>(widget);
        const QString text = ToQString(static_cast<toolkit::TextBox&>(control).Text());
        if (edit->text() == text)
            break;
        const QSignalBlocker blocker(edit);
        if (userEditing_ != &control) {
            // Text from code shows from its start, as a text box's does (a figure wider than its
            // box keeps its leading digits in view).
            edit->setText(text);
            edit->setCursorPosition(0);
            break;
        }
        // A typed text cut back to its limit keeps the caret where the user left it.
        const int caret = std::min(edit->cursorPosition(), static_cast<int>(text.size()));
        edit->setText(text);
        edit->setCursorPosition(caret);
        break;
    }
    case toolkit::ControlKind::Button:
        static_cast<QPushButton*>(widget)->setText(
            ToQString(static_cast<toolkit::Button&>(control).Caption()));
        break;
    case toolkit::ControlKind::CheckBox:
        // A check box's caption is its design caption: the layer gives it no other.
        static_cast<QCheckBox*>(widget)->setText(ToQString(control.Spec().caption));
        break;
    case toolkit::ControlKind::Frame:
        static_cast<QGroupBox*>(widget)->setTitle(ToQString(static_cast<toolkit::Frame&>(control).Caption()));
        break;
    }
}

void QtFormPeer::ApplyValue(toolkit::Control& control, QWidget* widget)
{
    if (control.Kind() != toolkit::ControlKind::CheckBox)
        return;
    auto* box = static_cast<QCheckBox*>(widget);
    const QSignalBlocker blocker(box);
    box->setChecked(static_cast<toolkit::CheckBox&>(control).Value());
}

void QtFormPeer::ChainTabOrder()
{
    std::vector<std::pair<int, QWidget*>> order;
    for (const toolkit::Control* control : form_->Controls())
        if (TakesFocus(control->Kind()))
            order.emplace_back(control->Spec().tabIndex, widgets_.at(control));
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1].second, order[i].second);
    // The first control in tab order that can take the focus has it when the window shows.
    for (const auto& [tabIndex, widget] : order) {
        if (widget->isEnabled() && !widget->isHidden()) {
            widget->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

QWidget* QtFormPeer::Window() const
{
    return window_;
}

QWidget* QtFormPeer::WidgetOf(const toolkit::Control& control) const
{
    const auto found = widgets_.find(&control);
    return found != widgets_.end() ? found->second : nullptr;
}

bool QtFormPeer::CloseRequested() noexcept
{
    toolkit::Form& form = *form_;
    const QPointer<QtFormPeer> alive(this);
    form.RequestClose();
    // Unloaded meanwhile: this peer is gone and its window already hidden.
    if (!alive)
        return true;
    return !(form.IsLoaded() && form.Visible());
}

void QtFormPeer::FormChanged(toolkit::FormProperty property)
{
    switch (property) {
    case toolkit::FormProperty::Caption:
        window_->setWindowTitle(ToQString(form_->Caption()));
        break;
    case toolkit::FormProperty::Visible:
        ApplyVisible();
        break;
    case toolkit::FormProperty::Opacity:
        window_->setWindowOpacity(form_->Layered() ? form_->Opacity() / 255.0 : 1.0);
        break;
    case toolkit::FormProperty::Topmost:
        ApplyTopmost();
        break;
    }
}

void QtFormPeer::ApplyVisible()
{
    if (!form_->Visible()) {
        window_->hide();
        if (modalLoop_ != nullptr)
            modalLoop_->quit();
        return;
    }
    const Qt::WindowModality modality = form_->IsModal() ? Qt::ApplicationModal : Qt::NonModal;
    if (window_->windowModality() != modality) {
        // Qt takes a window's modality only while it is hidden.
        window_->hide();
        window_->setWindowModality(modality);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QtFormPeer::ApplyTopmost()
{
    const bool shown = window_->isVisible();
    // Changing a window's flags re-creates it hidden.
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, form_->Topmost());
    if (shown)
        window_->show();
}

void QtFormPeer::ControlChanged(toolkit::Control& control, toolkit::ControlProperty property)
{
    QWidget* widget = WidgetOf(control);
    if (widget == nullptr)
        return;
    switch (property) {
    case toolkit::ControlProperty::Caption:
        ApplyCaption(control, widget);
        break;
    case toolkit::ControlProperty::Enabled:
        widget->setEnabled(control.Enabled());
        break;
    case toolkit::ControlProperty::Visible:
        widget->setVisible(control.Visible());
        break;
    case toolkit::ControlProperty::Value:
        ApplyValue(control, widget);
        break;
    }
}

void QtFormPeer::MenuChanged(toolkit::MenuEntry& entry)
{
    // Entries are read again whenever a menu opens; only an open one needs telling.
    if (openMenu_ == nullptr)
        return;
    for (const auto& [shown, action] : openMenu_->actions) {
        if (shown == &entry) {
            action->setText(ToQString(entry.Caption()));
            action->setEnabled(entry.Enabled());
        }
    }
}

void QtFormPeer::SetFocus(toolkit::Control& control)
{
    if (QWidget* widget = WidgetOf(control))
        widget->setFocus(Qt::OtherFocusReason);
}

void QtFormPeer::BringToForeground()
{
    window_->raise();
    window_->activateWindow();
}

bool QtFormPeer::eventFilter(QObject* watched, QEvent* event) noexcept
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    const auto found = links_.find(watched);
    if (found == links_.end())
        return QObject::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const auto* label = static_cast<QWidget*>(watched);
    if (mouse->button() != Qt::LeftButton || !label->rect().contains(mouse->position().toPoint()))
        return QObject::eventFilter(watched, event);
    // The handler may unload the form, destroying this peer: nothing of it is used afterwards.
    found->second->UserClick();
    return true;
}

} // namespace qtbackend
