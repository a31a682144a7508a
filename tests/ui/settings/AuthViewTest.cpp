// The sign-in sheet against the account store and a scripted service: validation, what is sent,
// the two modes, the "Check your email" screen, success, failure, closing, and one request per
// submit however often the user presses.

#include "SettingsTestSupport.h"

#include "ui/settings/AuthView.h"

#include <QLineEdit>

namespace ostrel::test {
namespace {

// Drives an AuthView sheet with synthetic clicks and keys while a scripted server answers, and
// checks the outcome in the sheet, the recorded requests, the toasts, the account and the
// keychain. Each test builds its sheet with makeSheet, shows it with showSheet and fills it with
// type. A test that sends something sets server.respond before the press that sends it. Answers
// come in through the event loop, so the state during a request is checked straight after the
// press, and the state after the answer only once waitUntil has seen it.
class AuthViewTest : public SettingsScreenTest {
protected:
    // The caller owns the sheet, so closing it leaves the object alive and a test can still read
    // isVisible() and result() afterwards. It gets the fixture's toasts, where the success test
    // looks for the message left behind.
    std::unique_ptr<AuthView> makeSheet() {
        auto sheet = std::make_unique<AuthView>(account(), nullptr, toasts);
        return sheet;
    }
    // Focus checks and key presses need an active window, so this waits for one. The ASSERT
    // returns from this helper alone: if activation fails, the failure is recorded and the calling
    // test still goes on.
    void showSheet(AuthView& sheet) {
        sheet.show();
        sheet.activateWindow();
        QApplication::setActiveWindow(&sheet);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    }
    // Sets the texts without key events and leaves the focus where it was, so a test that needs
    // the focus in a field sets it itself.
    static void type(AuthView& sheet, const QString& email, const QString& password) {
        sheet.emailField()->setText(email);
        sheet.passwordField()->setText(password);
    }
    static nlohmann::json bodyOf(const RecordedRequest& r) { return jsonOf(r.body); }
    // Expects the form as it is with no request running. The two fields are left out because they
    // stay enabled during a request as well, so they would not tell the two states apart.
    static void expectFormEnabled(AuthView& sheet) {
        EXPECT_FALSE(sheet.isWorking());
        EXPECT_TRUE(sheet.primaryButton()->isEnabled());
        EXPECT_TRUE(sheet.modeSwitch()->isEnabled());
        EXPECT_TRUE(sheet.forgotPasswordButton()->isEnabled());
    }
};

TEST_F(AuthViewTest, MissingFieldsAreNamedAndNothingIsSent) {
    struct Case {
        QString email, password;
        bool reset;
        QString message;
    };
    // Whitespace alone counts as a missing address, be it spaces, a newline or a tab. The password
    // matters for signing in only: a reset without an address gives the same message whether the
    // password is empty or "secret".
    const Case cases[] = {
        {"", "secret", false, AuthView::missingFieldsMessage},
        {" \n\t", "secret", false, AuthView::missingFieldsMessage},
        {"ada@example.com", "", false, AuthView::missingFieldsMessage},
        {"", "", true, AuthView::missingEmailForResetMessage},
        {"   ", "secret", true, AuthView::missingEmailForResetMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        auto sheet = makeSheet();
        showSheet(*sheet);
        type(*sheet, c.email, c.password);
        // The sheet opens with the focus on the address. Moving it away first means that the check
        // after a refused reset can only pass if the sheet moved it back.
        sheet->passwordField()->setFocus();
        click(c.reset ? sheet->forgotPasswordButton() : sheet->primaryButton());
        EXPECT_EQ(sheet->errorMessage(), c.message);
        EXPECT_TRUE(sheet->errorBanner()->isVisible());
        EXPECT_EQ(sheet->errorLabel()->text(), c.message);
        EXPECT_FALSE(sheet->isWorking());
        if (c.reset) {
            EXPECT_EQ(sheet->focus(), AuthView::Field::email);
        }
    }
    // The loop compares the message with the same constant the table uses, so a changed wording
    // would pass there. This pins the text itself.
    EXPECT_EQ(AuthView::missingEmailForResetMessage,
              QStringLiteral("Enter your email above, then tap \u201CForgot password?\u201D."));
    // The count runs over all five sheets, so one check at the end covers every case.
    EXPECT_EQ(network.created, 0);
}

TEST_F(AuthViewTest, TheAddressIsTrimmedThePasswordIsSentAsTyped) {
    server.respond = [](const RecordedRequest&) { return jsonAnswer(200, TokenAnswer().json()); };
    auto sheet = makeSheet();
    showSheet(*sheet);
    // Three spaces are a password, not a missing one. Were the password trimmed before the check,
    // the submit would be refused for a missing field, the sheet would stay open and the wait
    // below would fail.
    type(*sheet, QStringLiteral("  ada@example.com \n"), QStringLiteral("   "));
    click(sheet->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    // An ASSERT, because requests[0] is read next and must exist.
    ASSERT_EQ(server.requests.size(), 1);
    const nlohmann::json body = bodyOf(server.requests[0]);
    EXPECT_EQ(body["email"], "ada@example.com");
    EXPECT_EQ(body["password"], "   ");
}

TEST_F(AuthViewTest, SwitchingTheModeKeepsTheFieldsAndTheMessage) {
    auto sheet = makeSheet();
    showSheet(*sheet);
    EXPECT_EQ(sheet->mode(), AuthView::Mode::signIn);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Welcome back"));
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Sign In"));
    EXPECT_EQ(sheet->modeSwitch()->text(), QStringLiteral("Don't have an account? Create one"));
    EXPECT_TRUE(sheet->forgotPasswordButton()->isVisible());

    // The empty password gets the submit refused, which puts the message up without a request, so
    // no reply has to be scripted here.
    type(*sheet, QStringLiteral("ada@example.com"), QString());
    click(sheet->primaryButton()); // leaves a message
    // Filled in only after the refused press, so that there is a password for the switch to keep.
    // The message checked below has then outlived both an edit and a change of mode.
    sheet->passwordField()->setText(QStringLiteral("pw"));
    click(sheet->modeSwitch());
    EXPECT_EQ(sheet->mode(), AuthView::Mode::signUp);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Create your account"));
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Create Account"));
    EXPECT_EQ(sheet->modeSwitch()->text(), QStringLiteral("Already have an account? Sign in"));
    EXPECT_FALSE(sheet->forgotPasswordButton()->isVisible());
    EXPECT_EQ(sheet->emailField()->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(sheet->passwordField()->text(), QStringLiteral("pw"));
    EXPECT_EQ(sheet->errorMessage(), AuthView::missingFieldsMessage);
    EXPECT_EQ(sheet->passwordField()->echoMode(), QLineEdit::Password);

    click(sheet->modeSwitch());
    EXPECT_EQ(sheet->mode(), AuthView::Mode::signIn);
}

TEST_F(AuthViewTest, ASignUpAwaitingConfirmationShowsCheckYourEmailThenBackLeadsToThePassword) {
    // The service created the user but wants the address confirmed: a user, no session.
    server.respond = [](const RecordedRequest&) {
        // A status of 200 is not enough to count as signed in: the success test gets its tokens
        // from the same path with the same status, and only the body tells the two answers apart.
        return jsonAnswer(200, R"({"id":"user-1","email":"ada@example.com","confirmation_sent_at":"2026-03-14T15:09:26Z"})");
    };
    auto sheet = makeSheet();
    showSheet(*sheet);
    sheet->toggleMode();
    type(*sheet, QStringLiteral(" ada@example.com "), QStringLiteral("secret"));
    sheet->passwordField()->setFocus();
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    // Checked without a wait: the submit starts within the key press.
    EXPECT_TRUE(sheet->isWorking());
    ASSERT_TRUE(waitUntil([&] { return sheet->pending().has_value(); }));
    EXPECT_EQ(server.requests[0].path(), QStringLiteral("/auth/v1/signup"));
    EXPECT_EQ(sheet->pending(), (AuthView::Pending{AuthView::Pending::Kind::emailConfirmation, "ada@example.com"}));
    EXPECT_EQ(sheet->currentScreen(), sheet->checkEmailScreen());
    EXPECT_EQ(sheet->pendingAddressLabel()->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(sheet->pendingExplanationLabel()->text(),
              QStringLiteral("Click the link in that email to activate your account, then come back here to sign in."));
    // The password is dropped once the request has succeeded, whereas a failed one keeps it for
    // another try.
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());
    EXPECT_FALSE(sheet->isWorking());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(account().relay.value().isSignedIn());

    click(sheet->backButton());
    EXPECT_EQ(sheet->currentScreen(), sheet->formScreen());
    // The sheet was in sign-up mode when it sent the request. Back leads to signing in instead,
    // since the user now exists, and to the password, the one field that was emptied.
    EXPECT_EQ(sheet->mode(), AuthView::Mode::signIn);
    // The field keeps its text as typed, blanks included; only the pending address was trimmed.
    EXPECT_EQ(sheet->emailField()->text(), QStringLiteral(" ada@example.com "));
    EXPECT_EQ(sheet->focus(), AuthView::Field::password);
}

TEST_F(AuthViewTest, APasswordResetShowsItsOwnExplanationAndReturnGoesBack) {
    server.respond = [](const RecordedRequest&) { return jsonAnswer(200, "{}"); };
    auto sheet = makeSheet();
    showSheet(*sheet);
    // A reset does not need the password. One is typed so that the check for an empty field
    // further down has something to prove.
    type(*sheet, QStringLiteral("ada@example.com "), QStringLiteral("typed"));
    click(sheet->forgotPasswordButton());
    EXPECT_FALSE(sheet->forgotPasswordButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return sheet->pending().has_value(); }));
    EXPECT_EQ(server.requests[0].path(), QStringLiteral("/auth/v1/recover"));
    EXPECT_EQ(bodyOf(server.requests[0])["email"], "ada@example.com");
    EXPECT_EQ(sheet->pending(), (AuthView::Pending{AuthView::Pending::Kind::passwordReset, "ada@example.com"}));
    EXPECT_EQ(sheet->pendingExplanationLabel()->text(),
              QStringLiteral("Click the link in that email to set a new password, then come back here to sign in."));
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());

    // Return is the screen's default action.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_EQ(sheet->currentScreen(), sheet->formScreen());
    EXPECT_EQ(sheet->focus(), AuthView::Field::password);
}

TEST_F(AuthViewTest, SuccessClosesTheSheetWithAToastAndSignsIn) {
    struct Case {
        AuthView::Mode mode;
        const char* path;
        const char* toast;
    };
    for (const Case& c : {Case{AuthView::Mode::signIn, "/auth/v1/token", "Signed in"},
                          Case{AuthView::Mode::signUp, "/auth/v1/signup", "Account created"}}) {
        SCOPED_TRACE(c.toast);
        // The account, the requests and the toasts are shared by both rounds. Without the sign-out
        // the second round would start signed in, and without the clearing requests[0] would still
        // be the first round's token request. The toast needs no reset, as the second round
        // expects a different text.
        account().signOutLocally();
        server.requests.clear();
        server.respond = [](const RecordedRequest&) { return jsonAnswer(200, TokenAnswer().json()); };
        auto sheet = makeSheet();
        showSheet(*sheet);
        if (c.mode == AuthView::Mode::signUp) sheet->toggleMode();
        type(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("secret"));
        click(sheet->primaryButton());
        ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
        EXPECT_EQ(server.requests[0].path(), QString::fromUtf8(c.path));
        ASSERT_TRUE(toasts->current().has_value());
        EXPECT_EQ(toasts->current()->message, QString::fromUtf8(c.toast));
        EXPECT_EQ(toasts->current()->symbol, QStringLiteral("checkmark.circle.fill"));
        EXPECT_TRUE(account().relay.value().isSignedIn());
        EXPECT_TRUE(keychain->item().has_value());
    }
}

TEST_F(AuthViewTest, AFailureShowsTheServicesMessageKeepsThePasswordAndEnablesTheButtons) {
    server.respond = [](const RecordedRequest&) {
        // The message shown is the error_description; the invalid_grant code beside it must not
        // reach the user.
        return jsonAnswer(400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})");
    };
    auto sheet = makeSheet();
    showSheet(*sheet);
    type(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("wrong"));
    click(sheet->primaryButton());
    // These checks run before the event loop can deliver the answer. The three buttons are off,
    // while the fields stay open to editing.
    EXPECT_TRUE(sheet->isWorking());
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    EXPECT_FALSE(sheet->modeSwitch()->isEnabled());
    EXPECT_FALSE(sheet->forgotPasswordButton()->isEnabled());
    EXPECT_TRUE(sheet->emailField()->isEnabled());
    EXPECT_TRUE(sheet->passwordField()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !sheet->isWorking(); }));
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("Invalid login credentials"));
    EXPECT_TRUE(sheet->errorBanner()->isVisible());
    // The words come from the service. With Qt's default, AutoText, the label could take them for
    // rich text and interpret tags in them instead of showing them.
    EXPECT_EQ(sheet->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet->passwordField()->text(), QStringLiteral("wrong"));
    expectFormEnabled(*sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(toasts->current().has_value());

    // The next valid submit clears the message.
    server.respond = [](const RecordedRequest&) { return noAnswer(); };
    // This request stays open, so the message is seen to go at the submit itself and not with an
    // answer.
    click(sheet->primaryButton());
    EXPECT_FALSE(sheet->errorMessage().has_value());
    EXPECT_FALSE(sheet->errorBanner()->isVisible());
}

TEST_F(AuthViewTest, EscapeClosesTheSheetInEveryState) {
    enum class Where { form, working, checkEmail };
    for (Where where : {Where::form, Where::working, Where::checkEmail}) {
        SCOPED_TRACE(int(where));
        server.requests.clear();
        // Without an answer the working case still has its request open when Escape comes, while
        // the reset needs one to reach its screen. The form case sends nothing. The lambda copies
        // where because server.respond outlives the round.
        server.respond = [where](const RecordedRequest&) {
            return where == Where::working ? noAnswer() : jsonAnswer(200, "{}");
        };
        auto sheet = makeSheet();
        showSheet(*sheet);
        type(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("secret"));
        if (where == Where::working) {
            click(sheet->primaryButton());
            ASSERT_TRUE(sheet->isWorking());
        } else if (where == Where::checkEmail) {
            click(sheet->forgotPasswordButton());
            ASSERT_TRUE(waitUntil([&] { return sheet->pending().has_value(); }));
        }
        // The key goes where a user's would, to the focused widget. Qt passes a key event that a
        // widget ignores on to its parent, which is how the sheet can get it from a field or a
        // button.
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : sheet.get();
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
    }
}

TEST_F(AuthViewTest, ASecondSubmitOrResetWhileWorkingSendsNothingMore) {
    server.respond = [](const RecordedRequest&) { return noAnswer(); };
    for (AuthView::Mode mode : {AuthView::Mode::signIn, AuthView::Mode::signUp}) {
        SCOPED_TRACE(int(mode));
        // The counter is shared by both modes; from zero, each round can expect exactly 1.
        network.created = 0;
        auto sheet = makeSheet();
        showSheet(*sheet);
        if (mode == AuthView::Mode::signUp) sheet->toggleMode();
        type(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("secret"));
        sheet->passwordField()->setFocus();
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(sheet->isWorking());
        // The fields stay editable, and Return in the password field is pressed again.
        sheet->passwordField()->setText(QStringLiteral("secret2"));
        // Return is tried both in the field and on the sheet itself, as the two may reach the
        // submit by different ways.
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        // The buttons are disabled by now and would swallow a click. Calling the methods directly
        // shows that they refuse by themselves while a request is open.
        sheet->submit();
        sheet->resetPassword();
        // Lets queued work run first, so that a request started late would be counted too.
        processEvents();
        EXPECT_EQ(network.created, 1);
        EXPECT_TRUE(sheet->isWorking());
        sheet->reject();
    }
}

TEST_F(AuthViewTest, ReturnInTheAddressMovesToThePasswordAndTheSheetOpensOnTheAddress) {
    server.respond = [](const RecordedRequest&) { return noAnswer(); };
    auto sheet = makeSheet();
    showSheet(*sheet);
    EXPECT_EQ(sheet->focus(), AuthView::Field::email);
    EXPECT_EQ(sheet->width(), AuthView::sheetWidth);
    EXPECT_GE(sheet->height(), AuthView::minimumSheetHeight);
    EXPECT_LE(sheet->height(), AuthView::maximumSheetHeight);
    // Both fields are valid, so a submit would go through. A count of 0 after Return in the
    // address therefore means that the key only moved the focus, not that the form was refused.
    type(*sheet, QStringLiteral("ada@example.com"), QStringLiteral("secret"));
    QTest::keyClick(sheet->emailField(), Qt::Key_Return);
    EXPECT_EQ(sheet->focus(), AuthView::Field::password);
    EXPECT_EQ(network.created, 0);
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isWorking());
    EXPECT_EQ(network.created, 1);
    sheet->reject();
}

} // namespace
} // namespace ostrel::test
