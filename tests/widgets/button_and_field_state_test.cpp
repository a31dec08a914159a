/*
 * Tests the state objects behind the buttons and the text field without any QML. Flags such as
 * enabled, hovered or deferred go in through setters, and colours, sizes, cursors and keyboards
 * are read back as derived values. Tables cover the combinations, and separate tests cover what
 * depends on the order of calls, such as press and release or begin editing and back. Desktop and
 * TV are set explicitly where the result depends on them.
 */
#include "widgets/app_button_state.h"
#include "widgets/kivo_text_field_state.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kivo;

TEST(AppButtonStateTest, LookFollowsTheFlags) {
    struct Row {
        const char *name;
        bool enabled, hovered, pressed;
        quint32 top, bottom;
        bool glow, lifted;
        double offsetY, scale;
    };
    // Pressing a hovered button returns it to the resting colours and drops glow and lift, with
    // only the scale of 0.97 left to show the press. The disabled row is hovered on purpose: the
    // pointer must not change it, and its equal colours make a flat fill.
    const Row rows[] = {
        {"resting", true, false, false, 0xFFF43F5E, 0xFFE11D48, true, false, 0, 1.0},
        {"hovered lifts", true, true, false, 0xFFFB5C74, 0xFFF43F5E, true, true, -1, 1.0},
        {"hovered and pressed", true, true, true, 0xFFF43F5E, 0xFFE11D48, false, false, 0, 0.97},
        {"disabled", false, true, false, 0xFF232734, 0xFF232734, false, false, 0, 1.0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        AppButtonState s;
        s.setDesktopUi(true);
        s.setEnabled(r.enabled);
        s.setHovered(r.hovered);
        // Each row is pressed, and the ones not meant to stay pressed are released, so they also
        // show that a press leaves nothing behind.
        s.tapDown();
        if (!r.pressed)
            s.tapUp();
        EXPECT_EQ(s.fillTop().rgba(), r.top);
        EXPECT_EQ(s.fillBottom().rgba(), r.bottom);
        EXPECT_EQ(s.glow(), r.glow);
        EXPECT_EQ(s.lifted(), r.lifted);
        EXPECT_DOUBLE_EQ(s.offsetY(), r.offsetY);
        EXPECT_DOUBLE_EQ(s.scale(), r.scale);
        EXPECT_EQ(s.topHighlight(), r.enabled);
        // Colours are compared as packed 0xAARRGGBB numbers; the u suffix keeps both sides
        // unsigned.
        EXPECT_EQ(s.contentColor().rgba(), r.enabled ? 0xFFFFFFFFu : 0xFF6C7484u);
        EXPECT_EQ(s.cursorShape(), r.enabled ? int(Qt::PointingHandCursor) : int(Qt::ForbiddenCursor));
        EXPECT_EQ(s.focusable(), r.enabled);
    }
}

TEST(AppButtonStateTest, PressReleaseLiftsAgainAndTvHasNoPointerLayer) {
    AppButtonState s;
    s.setDesktopUi(true);
    s.setHovered(true);
    // The spy is attached after the set-up calls, so it counts only the repeated setHovered().
    QSignalSpy spy(&s, &AppButtonState::changed);
    s.setHovered(true); // unchanged: no rebuild
    EXPECT_EQ(spy.count(), 0);
    s.tapDown();
    EXPECT_FALSE(s.lifted());
    s.tapUp();
    EXPECT_TRUE(s.lifted());

    // The button is still enabled and hovered here; turning the desktop UI off alone removes
    // hover, focus and the hand cursor.
    s.setDesktopUi(false);
    EXPECT_FALSE(s.hoverable());
    EXPECT_FALSE(s.focusable());
    EXPECT_EQ(s.cursorShape(), int(Qt::ArrowCursor));

    AppButtonState off;
    off.setEnabled(false);
    // A press on a disabled button is not recorded, so enabling it later cannot find it pressed.
    off.tapDown();
    EXPECT_FALSE(off.pressed());
}

TEST(AppButtonStateTest, SizeTable) {
    struct Row {
        AppButtonState::Size size;
        double h, v, label, icon;
    };
    for (const Row &r :
         {Row{AppButtonState::Size::sm, 17, 10, 14.5, 17.5},
          Row{AppButtonState::Size::md, 22, 14, 15.5, 18.5}, Row{AppButtonState::Size::lg, 27, 16, 17, 20}}) {
        AppButtonState s;
        s.setSize(r.size);
        // Exact comparison of doubles is fine here, as whole and half numbers have exact binary
        // forms.
        EXPECT_EQ(s.insetHorizontal(), r.h);
        EXPECT_EQ(s.insetVertical(), r.v);
        EXPECT_EQ(s.labelSize(), r.label);
        EXPECT_EQ(s.iconSize(), r.icon);
    }
}

TEST(AppActionButtonStateTest, ActsOnlyWhenEnabledIdleAndGivenAnAction) {
    using V = AppActionButtonState::Variant;
    struct Row {
        bool enabled, busy, action, acts;
    };
    // One row has everything in place and each other row breaks a single condition, so a condition
    // left out of acts() fails its own row.
    for (const Row &r : {Row{true, false, true, true}, Row{true, true, true, false},
                         Row{false, false, true, false}, Row{true, false, false, false}}) {
        AppActionButtonState s;
        s.setEnabled(r.enabled);
        s.setBusy(r.busy);
        s.setHasAction(r.action);
        EXPECT_EQ(s.acts(), r.acts);
    }
    struct Look {
        V variant;
        bool acts;
        quint32 fill, content;
        double border;
    };
    // An idle filled or tonal button keeps its red and loses opacity: 0x59 is 89 of 255, about 35
    // %, and 0x33 is 51 of 255, or 20 %. Outlined and text keep their fill and dim only the
    // content.
    const Look looks[] = {
        {V::filled, true, 0xFFE11D48, 0xFFFFFFFF, 0},   {V::filled, false, 0x59E11D48, 0xFFFFFFFF, 0},
        {V::tonal, true, 0xFFE11D48, 0xFFF4F5F7, 0},    {V::tonal, false, 0x33E11D48, 0xFF9AA3B2, 0},
        {V::outlined, true, 0xFF1C1F28, 0xFFF4F5F7, 1}, {V::outlined, false, 0xFF1C1F28, 0xFF9AA3B2, 1},
        {V::text, true, 0x1AFFFFFF, 0xFFF4F5F7, 0},     {V::text, false, 0x1AFFFFFF, 0xFF9AA3B2, 0},
    };
    for (const Look &l : looks) {
        SCOPED_TRACE(testing::Message() << int(l.variant) << l.acts);
        AppActionButtonState s;
        s.setVariant(l.variant);
        s.setHasAction(true);
        // The action is set and busy is left alone, so enabled alone decides whether the button
        // acts.
        s.setEnabled(l.acts);
        EXPECT_EQ(s.tvFill().rgba(), l.fill);
        EXPECT_EQ(s.tvContent().rgba(), l.content);
        EXPECT_EQ(s.tvBorderWidth(), l.border);
    }
    AppActionButtonState ring;
    EXPECT_EQ(ring.ringColor().rgba(), 0xFFFFFFFFu);
    ring.setVariant(V::outlined);
    // The outlined variant gets a red focus ring in place of the white one.
    EXPECT_EQ(ring.ringColor().rgba(), 0xFFE11D48u);
}

TEST(KivoTextFieldStateTest, DesktopFieldsAreEditableAtOnce) {
    using K = KivoTextFieldState::Keyboard;
    KivoTextFieldState s;
    s.setTvShell(false);
    EXPECT_FALSE(s.deferred());
    EXPECT_EQ(s.effectiveKeyboard(), K::text);
    s.setMaxLines(3);
    EXPECT_EQ(s.effectiveKeyboard(), K::multiline);
    s.setKeyboard(K::number);
    // A keyboard set explicitly wins over the multiline one that three lines would give.
    EXPECT_EQ(s.effectiveKeyboard(), K::number);
    s.beginEditing(); // no deferral outside the TV shell
    EXPECT_FALSE(s.editing());
    // False tells the caller that back was not used here, so it may act on the key itself.
    EXPECT_FALSE(s.back());

    EXPECT_TRUE(s.smartDashesOn());
    s.setObscure(true);
    // Left unset, the smart options follow obscure and go off for hidden text; an explicit choice,
    // as below for quotes, overrides that.
    EXPECT_FALSE(s.smartDashesOn());
    EXPECT_FALSE(s.smartQuotesOn());
    s.setSmartQuotes(KivoTextFieldState::Smart::on);
    EXPECT_TRUE(s.smartQuotesOn());
    EXPECT_TRUE(s.interactiveSelection());
}

TEST(KivoTextFieldStateTest, TvFieldsWaitForSelectAndEndOnBackOrFocusLoss) {
    using K = KivoTextFieldState::Keyboard;
    KivoTextFieldState s;
    s.setTvShell(true);
    s.setObscure(true);
    s.setKeyboard(K::number);
    EXPECT_TRUE(s.deferred());
    // No keyboard is offered while the field waits, although a number keyboard was set; that one
    // comes back once editing starts.
    EXPECT_EQ(s.effectiveKeyboard(), K::none);
    EXPECT_FALSE(s.interactiveSelection()); // obscured and read-only

    s.setEnabled(false);
    // A disabled field ignores the request and does not remember it: enabling it still needs a new
    // call.
    s.beginEditing();
    EXPECT_FALSE(s.editing());
    s.setEnabled(true);
    s.beginEditing();
    EXPECT_TRUE(s.editing());
    EXPECT_EQ(s.effectiveKeyboard(), K::number);
    EXPECT_TRUE(s.interactiveSelection());
    // The first back is used up by ending the edit and the field waits again, so a second one
    // returns false.
    EXPECT_TRUE(s.back());
    EXPECT_TRUE(s.deferred());
    EXPECT_FALSE(s.back()); // the key goes on to the screen

    s.beginEditing();
    // Gaining focus must not end an edit already begun; losing it does.
    s.focusChanged(true);
    EXPECT_TRUE(s.editing());
    s.focusChanged(false);
    EXPECT_FALSE(s.editing());
}
