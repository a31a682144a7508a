/*
 * Builds the rows that edit an optional number in the step settings, and the write functions
 * behind them. One template row serves both seconds (double) and 64-bit whole numbers; the factory
 * that optionalRow puts into the row description creates it. Clicks and accepted text go out
 * through the FieldScope, while refresh brings live settings back into the switch and the field.
 * On or off is not kept in the row: it is read from the optional itself.
 */
#include "ui/inspector/InspectorOptionalRows.h"

#include "ui/inspector/InspectorNumberEdit.h"
#include "ui/inspector/InspectorNumberText.h"
#include "ui/inspector/InspectorRowView.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace ostrel {

namespace {

template <class T>
void switchOptional(bool on, std::optional<T> WorkflowStepConfig::*member, T fallback, const FieldScope& scope) {
    // The choice is made on the config handed to the lambda, not on what the row last showed. With
    // a fallback of 5, switching on an unset timeout stores 5, while one that already holds 12
    // keeps 12.
    scope.write([=](WorkflowStepConfig& c) {
        if (!on) c.*member = std::nullopt;
        else if (!(c.*member)) c.*member = fallback;
    });
}

template <class T>
void storeOptional(T value, std::optional<T> WorkflowStepConfig::*member, const FieldScope& scope) {
    scope.write([=](WorkflowStepConfig& c) { c.*member = value; });
}

// The caption line (caption, spacer, switch) above the number field.
template <class T>
class OptionalNumberRowView final : public InspectorRowView {
public:
    using Member = std::optional<T> WorkflowStepConfig::*;

    OptionalNumberRowView(const InspectorRow& row, const FieldScope& scope, Member member, T fallback)
        : InspectorRowView(withoutCaption(row), scope), m_member(member), m_fallback(fallback) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);

        auto* line = new QWidget(box);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        QLabel* caption = fieldCaption(row.caption, line);
        caption->setObjectName(QStringLiteral("caption.") + row.key);
        // Starts off whatever the setting holds; the refresh at the end of the constructor brings
        // it in line.
        m_switch = new BrandSwitch(false, line);
        m_switch->setObjectName(QStringLiteral("switch.") + row.key);
        lineLayout->addWidget(caption, 0, Qt::AlignVCenter);
        lineLayout->addStretch(1);
        lineLayout->addWidget(m_switch, 0, Qt::AlignVCenter);
        // clicked comes from a user's click and not from setChecked, so refresh can move the
        // switch without causing a write. The this-> is needed because a bare scope would name the
        // constructor's parameter.
        connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
            switchOptional<T>(on, m_member, m_fallback, this->scope());
        });

        m_edit = new InspectorNumberEdit;
        m_edit->setObjectName(QStringLiteral("field.") + row.key);
        m_edit->setPlaceholderText(row.placeholder);
        // The field calls these functions long after the constructor has returned, so they hold
        // copies of the scope, member and fallback. display must be in place before showStored
        // below uses it.
        m_edit->live = [s = scope] { return s.liveConfig(); };
        // An unset value shows the fallback without storing it. Seconds are rounded for display to
        // one decimal, so a stored 12.34 reads "12.3".
        m_edit->display = [member, fallback](const WorkflowStepConfig& c) {
            const T value = (c.*member).value_or(fallback);
            if constexpr (std::is_same_v<T, double>) return decimalText(value, 1);
            else return integerText(value);
        };
        // Refused text leaves the setting as it was: "2.5" in a whole-number row yields no value,
        // so nothing is written.
        m_edit->store = [member, s = scope](const QString& text) {
            if constexpr (std::is_same_v<T, double>) {
                const std::optional<double> value = readDecimal(text);
                if (value) storeOptional<double>(*value, member, s);
                return value.has_value();
            } else {
                const std::optional<std::int64_t> value = readInteger(text);
                if (value) storeOptional<std::int64_t>(*value, member, s);
                return value.has_value();
            }
        };

        column->addWidget(line);
        column->addWidget(new BrandFieldStyle(m_edit, QColor(), false));
        setControl(box);
        const WorkflowStepConfig live = scope.liveConfig();
        m_edit->showStored(live);
        refresh(live);
    }

    void refresh(const WorkflowStepConfig& live) override {
        const bool on = (live.*m_member).has_value();
        if (m_switch->isChecked() != on) {
            // Keeps this change silent, so that nothing listening to the switch takes an update
            // from the settings for a flip by the user.
            const QSignalBlocker block(m_switch);
            m_switch->setChecked(on);
        }
        m_edit->setEnabled(on);
        m_edit->refresh(live);
    }

private:
    // Works on its own copy, so the constructor can still read the caption from the original row
    // for the line beside the switch.
    static InspectorRow withoutCaption(InspectorRow row) {
        // The caption stands beside the switch, not above the whole row.
        row.caption.clear();
        return row;
    }

    Member m_member;
    T m_fallback;
    BrandSwitch* m_switch = nullptr;
    InspectorNumberEdit* m_edit = nullptr;
};

template <class T>
InspectorRow optionalRow(const QString& caption, std::optional<T> WorkflowStepConfig::*member, T fallback,
                         const QString& placeholder) {
    // The factory holds member and fallback by value, so the row description can be kept after
    // this call returns. It has no use for the panel argument.
    InspectorRow row = customRow(fieldKey(member), [member, fallback](const InspectorRow& r, const FieldScope& scope,
                                                                     WorkflowInspectorView*) -> InspectorRowView* {
        return new OptionalNumberRowView<T>(r, scope, member, fallback);
    });
    row.caption = caption;
    row.placeholder = placeholder;
    return row;
}

} // namespace

void setOptionalEnabled(bool on, OptionalSecondsMember member, double fallback, const FieldScope& scope) {
    switchOptional<double>(on, member, fallback, scope);
}

void setOptionalEnabled(bool on, OptionalIntegerMember member, std::int64_t fallback, const FieldScope& scope) {
    switchOptional<std::int64_t>(on, member, fallback, scope);
}

void setOptionalTimeoutEnabled(bool on, OptionalSecondsMember member, const FieldScope& scope) {
    switchOptional<double>(on, member, optionalTimeoutFallback, scope);
}

void setOptionalTimeout(double value, OptionalSecondsMember member, const FieldScope& scope) {
    storeOptional<double>(value, member, scope);
}

void setOptionalTimeout(std::int64_t value, OptionalIntegerMember member, const FieldScope& scope) {
    storeOptional<std::int64_t>(value, member, scope);
}

InspectorRow optionalTimeoutRow(OptionalSecondsMember member) {
    return optionalDecimalRow(QStringLiteral("Timeout (s)"), member, optionalTimeoutFallback);
}

InspectorRow optionalDecimalRow(const QString& caption, OptionalSecondsMember member, double fallback) {
    // The field shows the fallback even when the setting is unset, so this placeholder appears
    // only while the text is cleared.
    return optionalRow<double>(caption, member, fallback, QStringLiteral("seconds"));
}

InspectorRow optionalIntegerRow(const QString& caption, OptionalIntegerMember member, std::int64_t fallback) {
    // The unit is fixed here, whatever the caption; a whole number in another unit would need its
    // own placeholder.
    return optionalRow<std::int64_t>(caption, member, fallback, QStringLiteral("dBm"));
}

} // namespace ostrel
