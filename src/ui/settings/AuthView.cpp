/*
 * Builds a modal account sheet and runs its sign-in, sign-up and password-reset requests. Small
 * painted controls come first, then the dialog, which stacks two screens inside a scroll area. Its
 * state is the mode, the working flag, the error and the pending e-mail, and showMode, setWorking,
 * setErrorMessage and setPending bring the widgets in line with it. A request checks its input,
 * marks the sheet as working and subscribes to the account's result; the callback then shows the
 * error, switches to the e-mail screen or closes the sheet. Callbacks hold the sheet weakly, since
 * it can be gone before they run.
 */
#include "ui/settings/AuthView.h"

#include "account/AccountStore.h"
#include "ui/kit/ClearScrollArea.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"
#include "ui/main/ScreenWidgets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QtMath>

// The application's icon is a resource of the main window's library.
static void initLogoResource() { Q_INIT_RESOURCE(main_window); }

namespace ostrel {

const QString AuthView::missingFieldsMessage = QStringLiteral("Enter your email and password.");
const QString AuthView::missingEmailForResetMessage =
    QStringLiteral("Enter your email above, then tap \u201CForgot password?\u201D.");

namespace {

const QString kLogo = QStringLiteral(":/images/logo-transparent.svg");

// The application's icon, scaled to fit its frame.
class LogoView : public QWidget {
public:
    LogoView(int side, QWidget* parent) : QWidget(parent) {
        // The icon's path resolves only once its resource collection is registered, so this has to
        // happen before the first paint creates the renderer.
        initLogoResource();
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Shared by all logo views and loaded once, at the first paint.
        static QSvgRenderer renderer(kLogo);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QSizeF size = renderer.defaultSize();
        // An empty default size has no aspect ratio to keep, so a square takes its place.
        if (size.isEmpty()) size = QSizeF(1, 1);
        // A 200 by 100 picture in the 58-pixel frame becomes 58 by 29, and centring then puts its
        // top at 14.5.
        size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
        QRectF box(QPointF(0, 0), size);
        box.moveCenter(QRectF(rect()).center());
        renderer.render(&p, box);
    }
};

// The full-width white-on-gradient button of the sheet; while busy it shows a progress
// indicator in place of its title.
class GradientBlockButton : public QAbstractButton {
public:
    // The height is the 38-pixel face plus kShadowRoom above and below, 46 in all, because a
    // widget cannot paint its shadow outside its own rectangle.
    GradientBlockButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(38 + 2 * kShadowRoom);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_busy = new BusyIndicator(16, this);
        m_busy->hide();
    }

    // Changes the look alone; the button still takes clicks until setWorking disables it. The
    // repaint is what removes the title or brings it back.
    void setBusy(bool busy) {
        m_busy->setVisible(busy);
        update();
    }
    // Read from the indicator instead of a separate flag. isVisible is also false while a parent
    // is hidden, but the title is not painted then either.
    bool isBusy() const { return m_busy->isVisible(); }
    QSize sizeHint() const override { return {200, 38 + 2 * kShadowRoom}; }

protected:
    // The indicator is in no layout, so it is centred by hand after each resize: in a button of
    // 356 by 46 it goes to (170, 15).
    void resizeEvent(QResizeEvent*) override { m_busy->move((width() - 16) / 2, (height() - 16) / 2); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // At a height of 46 the face runs from y = 4 to y = 42; the strips left over hold the
        // shadow.
        const QRectF face = QRectF(rect()).adjusted(0, kShadowRoom, 0, -kShadowRoom);
        const QPainterPath shape = roundedRectPath(face, 10);
        // Set before the first drawing call so that shadow, face and title fade together. The busy
        // indicator is a child widget with its own painter and keeps its full strength.
        if (!isEnabled()) p.setOpacity(0.6);
        paintShadow(p, shape, withOpacity(brandCyan(), 0.3), 6, QPointF(0, 2));
        p.fillPath(shape, brandGradient().over(face));
        if (!isBusy()) {
            p.setFont(systemFont(13.5, QFont::DemiBold));
            p.setPen(Qt::white);
            p.drawText(face, Qt::AlignCenter, text());
        }
    }

private:
    static constexpr int kShadowRoom = 4;
    BusyIndicator* m_busy;
};

// A plain text button in brand cyan ("Forgot password?", the mode switch).
class TextLinkButton : public QAbstractButton {
public:
    TextLinkButton(const QString& title, qreal size, QWidget* parent) : QAbstractButton(parent), m_size(size) {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Measures with the same font that paintEvent uses, rounded up with two spare pixels, so the
    // title is not cut off at the fixed size. A change to one font must be made in the other.
    QSize sizeHint() const override {
        const QFontMetricsF fm(systemFont(m_size));
        return {qCeil(fm.horizontalAdvance(text())) + 2, qCeil(fm.height())};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!isEnabled()) p.setOpacity(0.45);
        p.setFont(systemFont(m_size));
        p.setPen(brandCyan());
        p.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }

private:
    qreal m_size;
};

// The close button's face: a small grey cross in a 24-point frame that takes every click in it.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        // Without this, Tab or a click could move keyboard focus from the text fields to the
        // cross.
        setFocusPolicy(Qt::NoFocus);
        // The button has no text, so assistive tools need a name for it.
        setAccessibleName(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = SymbolImage::sideFor(11);
        SymbolImage::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), QStringLiteral("xmark"),
                           brandMuted(), QFont::DemiBold);
    }
};

// The envelope on its pale green disc, above "Check your email".
class EnvelopeBadge : public QWidget {
public:
    explicit EnvelopeBadge(QWidget* parent) : QWidget(parent) { setFixedSize(76, 76); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(brandGreen(), 0.12));
        p.drawEllipse(QRectF(rect()));
        const qreal side = SymbolImage::sideFor(32);
        SymbolImage::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                           QStringLiteral("envelope.badge.fill"), brandGreen(), QFont::DemiBold);
    }
};

QLabel* centredLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = makeLabel(text, font, color, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    // Some of these labels show an address the user typed. As plain text, characters such as < and
    // > appear as they are instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* makeField(const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setFont(systemFont(13));
    // The placeholder is the field's only visible label and disappears once something is typed, so
    // it also serves as the accessible name.
    edit->setAccessibleName(placeholder);
    return edit;
}

} // namespace

// Both screens are built up front and live as long as the sheet, so later code switches and
// refills them without creating widgets. A null toast centre is replaced here by the shared one.
AuthView::AuthView(AccountStore& account, QWidget* parent, std::shared_ptr<ToastCenter> toasts)
    : QDialog(parent), m_account(account), m_toasts(toasts ? std::move(toasts) : ToastCenter::shared()) {
    setWindowTitle(QStringLiteral("Account"));
    setModal(true);
    setFixedWidth(sheetWidth);
    setMinimumHeight(minimumSheetHeight);
    setMaximumHeight(maximumSheetHeight);
    setFont(systemFont(13));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = makeVerticalScrollArea(this);
    outer->addWidget(m_scroll);

    // The current screen, padded, at least as tall as the sheet: short content starts at the
    // top and taller content scrolls.
    auto* padded = new QWidget(m_scroll);
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(32, 30, 32, 28);
    m_screens = new QStackedWidget(padded);
    padding->addWidget(m_screens);
    m_form = buildForm();
    m_checkEmail = buildCheckEmail();
    m_screens->addWidget(m_form);
    m_screens->addWidget(m_checkEmail);
    // Handed over after its layout is in place, because a scroll area needs the widget's layout to
    // size it. fitHeight also relies on this widget being set.
    m_scroll->setWidget(padded);

    m_close = new CloseButton(this);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);

    // The fields exist only after buildForm. The filter sees their key presses before they do,
    // which is how Return moves on or submits.
    m_email->installEventFilter(this);
    m_password->installEventFilter(this);
    // These calls bring the new widgets in line with the initial state: sign-in texts, hidden
    // banner, form on top. The texts go in first so that the height is measured with them.
    showMode();
    setErrorMessage(std::nullopt);
    setPending(std::nullopt);

    fitHeight();
}

void AuthView::fitHeight() {
    // As tall as the screen wants, within the sheet's limits; past them the screen scrolls.
    QWidget* padded = m_scroll->widget();
    // Text and visibility changes normally reach the layout through a posted event. Activating it
    // now makes the size hint below reflect them at once.
    padded->layout()->activate();
    // A wanted height of 400 gives 460, 520 stays 520, and 800 gives 640 with the rest reached by
    // scrolling.
    resize(sheetWidth, qBound(minimumSheetHeight, padded->sizeHint().height(), maximumSheetHeight));
}

AuthView::~AuthView() = default;

QWidget* AuthView::buildForm() {
    auto* form = new QWidget(m_screens);
    auto* stack = new QVBoxLayout(form);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);

    // Header.
    auto* header = new QVBoxLayout();
    header->setSpacing(10);
    header->addWidget(new LogoView(58, form), 0, Qt::AlignHCenter);
    m_title = centredLabel(QString(), systemFont(21, QFont::Bold), QColor(), form);
    header->addWidget(m_title);
    m_subtitle = centredLabel(QString(), systemFont(12.5), brandMuted(), form);
    header->addWidget(m_subtitle);
    stack->addLayout(header);
    stack->addSpacing(24);

    // Fields.
    auto* fields = new QVBoxLayout();
    fields->setSpacing(10);
    m_email = makeField(QStringLiteral("Email"), form);
    fields->addWidget(new BrandFieldStyle(m_email, QColor(), false, form));
    m_password = makeField(QStringLiteral("Password"), form);
    m_password->setEchoMode(QLineEdit::Password);
    fields->addWidget(new BrandFieldStyle(m_password, QColor(), false, form));
    m_forgot = new TextLinkButton(QStringLiteral("Forgot password?"), 11.5, form);
    fields->addWidget(m_forgot, 0, Qt::AlignRight);
    connect(m_forgot, &QAbstractButton::clicked, this, &AuthView::resetPassword);
    stack->addLayout(fields);

    // Error banner.
    m_banner = new QWidget(form);
    // Icon and text share one container, so setErrorMessage can show or hide them together.
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(6);
    auto* warning = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 11, QFont::DemiBold, brandDanger(),
                                   m_banner);
    banner->addWidget(warning, 0, Qt::AlignTop);
    m_errorText = makeLabel(QString(), systemFont(11.5), brandDanger(), m_banner);
    m_errorText->setWordWrap(true);
    // The text can come from a failed request, so it is shown literally and never read as markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    banner->addWidget(m_errorText, 1);
    stack->addWidget(m_banner);
    stack->addSpacing(24);
    // Takes up the spare height, which keeps the buttons at the bottom of a form shorter than its
    // sheet.
    stack->addStretch(1);

    // Buttons.
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(14 - 8);
    auto* primary = new GradientBlockButton(QString(), form);
    m_primary = primary;
    buttons->addWidget(m_primary);
    connect(m_primary, &QAbstractButton::clicked, this, &AuthView::submit);
    m_modeSwitch = new TextLinkButton(QString(), 12, form);
    buttons->addWidget(m_modeSwitch, 0, Qt::AlignHCenter);
    connect(m_modeSwitch, &QAbstractButton::clicked, this, &AuthView::toggleMode);
    stack->addLayout(buttons);
    return form;
}

QWidget* AuthView::buildCheckEmail() {
    auto* screen = new QWidget(m_screens);
    auto* stack = new QVBoxLayout(screen);
    stack->setContentsMargins(0, 8, 0, 0);
    stack->setSpacing(18);
    stack->addWidget(new EnvelopeBadge(screen), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    texts->addWidget(centredLabel(QStringLiteral("Check your email"), systemFont(21, QFont::Bold), QColor(), screen));
    texts->addWidget(centredLabel(QStringLiteral("We sent a link to"), systemFont(12.5), brandMuted(), screen));
    m_pendingAddress = centredLabel(QString(), systemFont(13.5, QFont::DemiBold), brandCyan(), screen);
    // Lets the user select and copy the address, by mouse or keyboard.
    m_pendingAddress->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(m_pendingAddress);
    m_pendingExplanation = centredLabel(QString(), systemFont(12.5), brandMuted(), screen);
    m_pendingExplanation->setContentsMargins(0, 2, 0, 0);
    texts->addWidget(m_pendingExplanation);
    stack->addLayout(texts);
    stack->addSpacing(28);
    stack->addStretch(1);

    m_back = new GradientBlockButton(QStringLiteral("Back to Sign In"), screen);
    stack->addWidget(m_back);
    connect(m_back, &QAbstractButton::clicked, this, &AuthView::returnToSignIn);
    return screen;
}

// Empty when neither field has focus, for instance while a button has it.
std::optional<AuthView::Field> AuthView::focus() const {
    if (m_email->hasFocus()) return Field::email;
    if (m_password->hasFocus()) return Field::password;
    return std::nullopt;
}

QWidget* AuthView::currentScreen() const { return m_screens->currentWidget(); }

// Rewrites every text that depends on m_mode and must follow each change of it. The typed e-mail
// and password are left alone, so they survive a switch of mode.
void AuthView::showMode() {
    const bool signIn = m_mode == Mode::signIn;
    m_title->setText(signIn ? QStringLiteral("Welcome back") : QStringLiteral("Create your account"));
    m_subtitle->setText(signIn ? QStringLiteral("Sign in to your Ostrel account.")
                               : QStringLiteral("One account for Ostrel on every computer you use."));
    m_primary->setText(signIn ? QStringLiteral("Sign In") : QStringLiteral("Create Account"));
    m_modeSwitch->setText(signIn ? QStringLiteral("Don't have an account? Create one")
                                 : QStringLiteral("Already have an account? Sign in"));
    // The button's fixed size policy ties its width to the title, so the layout has to ask for the
    // hint again.
    m_modeSwitch->updateGeometry();
    m_forgot->setVisible(signIn);
}

void AuthView::setWorking(bool working) {
    m_isWorking = working;
    // The cast holds because buildForm assigns m_primary once, from a GradientBlockButton. The
    // header knows it as QAbstractButton, since that class is local to this source file.
    static_cast<GradientBlockButton*>(m_primary)->setBusy(working);
    m_primary->setEnabled(!working);
    m_modeSwitch->setEnabled(!working);
    m_forgot->setEnabled(!working);
}

// An empty optional clears the text and hides the banner. Either way the content's height may
// change, so the sheet is fitted again.
void AuthView::setErrorMessage(std::optional<QString> message) {
    m_errorMessage = std::move(message);
    m_errorText->setText(m_errorMessage.value_or(QString()));
    m_banner->setVisible(m_errorMessage.has_value());
    fitHeight();
}

// m_pending and the visible screen change together here: a value shows "Check your email", an
// empty optional returns to the form. submit and resetPassword refuse to run while a value is set.
void AuthView::setPending(std::optional<Pending> pending) {
    m_pending = std::move(pending);
    if (m_pending) {
        m_pendingAddress->setText(m_pending->email);
        m_pendingExplanation->setText(
            m_pending->kind == Pending::Kind::emailConfirmation
                ? QStringLiteral("Click the link in that email to activate your account, then come back here to sign in.")
                : QStringLiteral("Click the link in that email to set a new password, then come back here to sign in."));
        m_screens->setCurrentWidget(m_checkEmail);
        // Comes after the switch, so that the button's screen is the current one when it receives
        // focus.
        m_back->setFocus();
    } else {
        m_screens->setCurrentWidget(m_form);
    }
}

void AuthView::submit() {
    // One request at a time: a second submit while one is in flight would race it.
    if (m_isWorking || m_pending) return;
    // Spaces around the address are dropped, so "  " counts as missing. The password is taken
    // exactly as typed, because a space can be part of it.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty()) {
        setErrorMessage(missingFieldsMessage);
        return;
    }
    // Set before subscribing: if the result arrived during the subscribe call, setting it
    // afterwards would leave the sheet working for good.
    setWorking(true);
    setErrorMessage(std::nullopt);

    // Becomes null when the sheet is destroyed, so the callbacks can tell whether there is still
    // something to update. The toast centre is captured by itself because success is announced
    // even without the sheet.
    QPointer<AuthView> self(this);
    std::shared_ptr<ToastCenter> toasts = m_toasts;
    // Not kept: a request under way when the sheet closes still runs to its end.
    if (m_mode == Mode::signUp) {
        m_account.signUp(email, password).subscribe([self, toasts, email](const rx::Result<bool>& result) {
            if (!result) {
                if (self) self->fail(result.error().message);
                return;
            }
            // True means the address still has to be confirmed by e-mail, so the sheet stays open
            // on the other screen. False means the account is ready, and the sheet closes with a
            // toast.
            if (result.value()) {
                if (!self) return;
                self->setWorking(false);
                self->m_password->clear();
                self->setPending(Pending{Pending::Kind::emailConfirmation, email});
            } else {
                if (self) self->accept();
                toasts->show(QStringLiteral("Account created"), QStringLiteral("checkmark.circle.fill"));
            }
        });
    } else {
        m_account.signIn(email, password).subscribe([self, toasts](const rx::Result<rx::Unit>& result) {
            if (!result) {
                if (self) self->fail(result.error().message);
                return;
            }
            // The working state is not reset, as the sheet is finished once accepted.
            if (self) self->accept();
            toasts->show(QStringLiteral("Signed in"), QStringLiteral("checkmark.circle.fill"));
        });
    }
}

// Needs the e-mail alone and leaves the password field out of its check. Its outcome is shown
// nowhere but in the sheet, so the callback does nothing once the sheet is gone.
void AuthView::resetPassword() {
    if (m_isWorking || m_pending) return;
    const QString email = m_email->text().trimmed();
    if (email.isEmpty()) {
        setErrorMessage(missingEmailForResetMessage);
        m_email->setFocus();
        return;
    }
    setWorking(true);
    setErrorMessage(std::nullopt);
    QPointer<AuthView> self(this);
    m_account.auth.recover(email).subscribe([self, email](const rx::Result<rx::Unit>& result) {
        if (!self) return;
        if (!result) {
            self->fail(result.error().message);
            return;
        }
        self->setWorking(false);
        // The typed password is dropped, since the user comes back with a new one; returnToSignIn
        // then puts the cursor in the empty field.
        self->m_password->clear();
        self->setPending(Pending{Pending::Kind::passwordReset, email});
    });
}

// Ends a failed request: the message appears and the controls work again, with the typed values
// kept for another try.
void AuthView::fail(const QString& message) {
    setErrorMessage(message);
    setWorking(false);
}

// Ignored during a request, so the form keeps describing the operation that is running.
void AuthView::toggleMode() {
    if (m_isWorking) return;
    m_mode = m_mode == Mode::signIn ? Mode::signUp : Mode::signIn;
    showMode();
}

// Sets sign-in mode even if the pending e-mail came from a sign-up, because the account exists by
// then. The address is still in its field, so focus goes to the password.
void AuthView::returnToSignIn() {
    setPending(std::nullopt);
    m_mode = Mode::signIn;
    showMode();
    m_password->setFocus();
}

bool AuthView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            if (watched == m_email) m_password->setFocus();
            else if (watched == m_password) submit();
            // Consumes the key, so it does not travel on to keyPressEvent and submit a second
            // time. Return with a modifier such as Shift is not handled here and goes to QDialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AuthView::keyPressEvent(QKeyEvent* event) {
    // Return is the default action: the primary button on the form, "Back to Sign In" on the
    // "Check your email" screen. Escape closes the sheet (QDialog's own handling).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // A pending e-mail is checked first, because the primary button can be enabled while its
        // screen is hidden.
        if (m_pending) returnToSignIn();
        else if (m_primary->isEnabled()) submit();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AuthView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeCloseButton();
}

// The sheet opens ready for typing an address, unless it is shown with the e-mail screen up.
void AuthView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    placeCloseButton();
    if (!m_pending) m_email->setFocus();
}

void AuthView::placeCloseButton() {
    // The button floats over the scroll area outside any layout. At a width of 420 it sits at x =
    // 420 - 10 - 24 = 386, and raising it keeps the scroll area from covering it.
    m_close->move(width() - 10 - m_close->width(), 10);
    m_close->raise();
}

} // namespace ostrel
