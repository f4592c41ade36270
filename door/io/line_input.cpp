/*
 * Runs a one-line, fixed-width edit field on the caller's screen. LineInput draws the field and
 * loops on GetKey, handing extended keys to Editor::Edit and the rest to Type, Backspace or the
 * Enter and Escape endings. Each Editor method changes the text or the cursor and sends only
 * relative moves and redrawn characters, so the screen cursor must stay Cursor cells right of the
 * field's start; output from elsewhere during the edit would shift it.
 */
#include "door/io/line_input.h"

#include "door/io/door_output.h"
#include "door/io/key_input.h"
#include "support/text_format.h"

bool LineInputAborted = false;

namespace {

// Moves one column left without erasing, so a removed character has to be overwritten. It stops at
// the screen's left edge, so a field must fit on one row.
const Text CursorLeft("\x1b[1D");

void SendRepeated(const Text& piece, int count) {
    for (int i = 0; i < count; ++i) DoorWrite(piece);
}

void Echo(uint8_t c) {
    DoorWrite(Text(static_cast<char>(c)));
}

// Echoes the characters at 1-based positions from..to, one write each.
void EchoRange(const Text& text, int from, int to) {
    for (int i = from; i <= to; ++i) Echo(text.At(i));
}

// The line being edited and the number of characters left of the cursor.
struct Editor {
    Text Work;
    // Stays between 0 and Length(); Work in turn stays within MaxLen.
    int Cursor = 0;
    int MaxLen = 0;
    Text Fill;

    int Length() const { return Work.Length(); }

    // Overwrites instead of inserting: with "ABC" and Cursor 1, typing X gives "AXC" and Cursor 2.
    void Type(uint8_t key) {
        if (Length() < MaxLen) {
            if (Cursor == Length()) {
                Work += static_cast<char>(key);
            } else {
                Work.Set(Cursor + 1, key);
            }
            ++Cursor;
            Echo(key);
        } else if (Cursor < Length()) {
            Work.Set(Cursor + 1, key);
            ++Cursor;
            Echo(key);
        } else if (!Work.Empty()) {
            // A full field takes the new key in place of its last character.
            DoorWrite(CursorLeft);
            Work.Set(Length(), key);
            Echo(key);
        }
    }

    void Backspace() {
        if (Cursor == 0) return;
        if (Cursor == Length()) {
            Work.Delete(Length(), 1);
            DoorWrite(CursorLeft + Fill + CursorLeft);
            --Cursor;
            return;
        }
        // Inside the line the whole field is redrawn from its start. With "ABCD", Cursor 2 and
        // MaxLen 6, B goes: 2 moves left, "ACD", 3 fills, then 5 moves left to Cursor 1.
        int before = Cursor;
        Work.Delete(Cursor, 1);
        --Cursor;
        SendRepeated(CursorLeft, before);
        DoorWrite(Work);
        SendRepeated(Fill, MaxLen - Length());
        SendRepeated(CursorLeft, MaxLen - Cursor);
    }

    void Left() {
        if (Cursor == 0) return;
        --Cursor;
        DoorWrite(CursorLeft);
    }

    void Right() {
        if (Cursor >= Length()) return;
        ++Cursor;
        Echo(Work.At(Cursor));
    }

    void Delete() {
        if (Work.Empty()) return;
        if (Cursor == 0) {
            Work.Delete(1, 1);
            EchoRange(Work, 1, Length());
            DoorWrite(Fill);
            SendRepeated(CursorLeft, Length() + 1);
            return;
        }
        if (Cursor < Length()) Work.Delete(Cursor + 1, 1);
        // Redraws from the character left of the cursor. "ABCD" with Cursor 2 has become "ABD":
        // one left, "BD", one fill over the old D, then 3 - 2 + 1 = 2 left.
        DoorWrite(CursorLeft);
        EchoRange(Work, Cursor, Length());
        DoorWrite(Fill);
        SendRepeated(CursorLeft, Length() - Cursor + 1);
    }

    void Home() {
        if (Cursor == 0) return;
        SendRepeated(CursorLeft, Cursor);
        Cursor = 0;
    }

    void End() {
        if (Cursor >= Length()) return;
        EchoRange(Work, Cursor + 1, Length());
        Cursor = Length();
    }

    // An extended key: Up, Down, PgUp, the function keys and the rest do nothing.
    void Edit(uint8_t key) {
        switch (key) {
            case KeyCode::Left:
                Left();
                break;
            case KeyCode::Right:
                Right();
                break;
            case KeyCode::Del:
                Delete();
                break;
            case KeyCode::Home:
                Home();
                break;
            case KeyCode::End:
                End();
                break;
            default:
                break;
        }
    }
};

}  // namespace

void LineInput(Text& text, uint8_t maxLen, bool clear, bool upper, uint8_t fill) {
    LineInputAborted = false;
    Editor editor;
    editor.MaxLen = maxLen;
    editor.Fill = Text(static_cast<char>(fill));
    if (clear) text.Clear();
    // Clearing and cutting change the caller's text at once, so Escape leaves this prepared text,
    // not the one passed in.
    text.Truncate(maxLen);
    if (text.Empty()) {
        SendRepeated(editor.Fill, maxLen);
        SendRepeated(CursorLeft, maxLen);
    } else {
        editor.Work = text;
        editor.Cursor = text.Length();
        DoorWrite(text);
        SendRepeated(editor.Fill, maxLen - text.Length());
        SendRepeated(CursorLeft, maxLen - text.Length());
    }

    for (;;) {
        uint8_t key = GetKey();
        // Extended keys edit (those the editor has no use for do nothing); characters are typed,
        // whatever their code.
        if (ExtendedKey) {
            editor.Edit(key);
            continue;
        }
        switch (key) {
            case KeyCode::Enter:
                text = editor.Work;
                // The echo carries the cursor to the text's end, so the spaces land on the
                // leftover fill characters.
                EchoRange(editor.Work, editor.Cursor + 1, editor.Length());
                SendRepeated(" ", maxLen - editor.Length());
                DoorNewLine();
                return;
            case KeyCode::Escape:
                LineInputAborted = true;
                // Edits went to editor.Work alone, so text still holds the starting value to
                // redraw.
                SendRepeated(CursorLeft, editor.Cursor);
                DoorWrite(text);
                SendRepeated(" ", maxLen - text.Length());
                DoorNewLine();
                return;
            case KeyCode::Backspace:
                editor.Backspace();
                break;
            default:
                // Control characters are dropped. Upper-casing applies to typed keys only; text
                // already in the field keeps its case.
                if (key >= 32) editor.Type(upper ? UpperChar(key) : key);
                break;
        }
    }
}
