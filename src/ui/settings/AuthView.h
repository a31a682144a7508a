#pragma once

// The sign-in sheet: sign in to the account of the hosted authentication service, create one,
// or ask for a password-reset e-mail. Two screens share it: the form (sign-in or create-account
// mode) and "Check your email" after a request the user finishes from an e-mail. A sign-in, or
// an account creation that signs the user in, closes the sheet and announces itself with a
// toast; the account card follows the store and shows the result by itself.
//
// While a request of the sheet is in flight it is working: the progress indicator replaces the
// primary button's title, the buttons are disabled, and submitting or asking for a reset again
// does nothing (Return in the password field included), so one click or key never sends a
// second sign-in or sign-up beside the first. The fields stay editable. Escape and the close
// button close the sheet in every state; a request under way still runs to its end and its
// effects on the store and its toast still happen.
//
// Each presentation is a new sheet in its initial state. Main thread only.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace ostrel {

class AccountStore;
class BusyIndicator;
class ToastCenter;

class AuthView : public QDialog {
    Q_OBJECT
public:
    enum class Mode { signIn, signUp };
    enum class Field { email, password };
    struct Pending {
        enum class Kind { emailConfirmation, passwordReset };
        Kind kind;
        QString email;
        friend bool operator==(const Pending&, const Pending&) = default;
    };

    static constexpr int sheetWidth = 420;
    static constexpr int minimumSheetHeight = 460;
    static constexpr int maximumSheetHeight = 640;

    // `toasts`: where the success toasts go; null: the application's toast centre.
    explicit AuthView(AccountStore& account, QWidget* parent = nullptr, std::shared_ptr<ToastCenter> toasts = nullptr);
    ~AuthView() override;

    Mode mode() const { return m_mode; }
    bool isWorking() const { return m_isWorking; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    std::optional<Pending> pending() const { return m_pending; }
    // The field with keyboard focus, if either has it.
    std::optional<Field> focus() const;

    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    QAbstractButton* primaryButton() const { return m_primary; }
    QAbstractButton* modeSwitch() const { return m_modeSwitch; }
    QAbstractButton* forgotPasswordButton() const { return m_forgot; }
    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* errorLabel() const { return m_errorText; }
    QWidget* errorBanner() const { return m_banner; }
    // The "Check your email" screen's address and explanation.
    QLabel* pendingAddressLabel() const { return m_pendingAddress; }
    QLabel* pendingExplanationLabel() const { return m_pendingExplanation; }
    // The screen shown now: the form or the "Check your email" screen.
    QWidget* currentScreen() const;
    QWidget* formScreen() const { return m_form; }
    QWidget* checkEmailScreen() const { return m_checkEmail; }

    // The actions of the sheet's controls.
    void submit();
    void resetPassword();
    void toggleMode();
    void returnToSignIn();

    // "Enter your email and password." and its sibling for the reset.
    static const QString missingFieldsMessage;
    static const QString missingEmailForResetMessage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* buildCheckEmail();
    void setWorking(bool working);
    void setErrorMessage(std::optional<QString> message);
    void setPending(std::optional<Pending> pending);
    void showMode();
    void finishWithToast(const QString& message);
    void fail(const QString& message);
    void placeCloseButton();
    void fitHeight();

    AccountStore& m_account;
    std::shared_ptr<ToastCenter> m_toasts;
    Mode m_mode = Mode::signIn;
    bool m_isWorking = false;
    std::optional<QString> m_errorMessage;
    std::optional<Pending> m_pending;

    QScrollArea* m_scroll = nullptr;
    QStackedWidget* m_screens = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_checkEmail = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QAbstractButton* m_forgot = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_errorText = nullptr;
    QAbstractButton* m_primary = nullptr;
    QAbstractButton* m_modeSwitch = nullptr;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_back = nullptr;
    QLabel* m_pendingAddress = nullptr;
    QLabel* m_pendingExplanation = nullptr;
};

} // namespace ostrel
