/*
 * Runs the dialog's event loop on a terminal and prints its state as text, a progress bar or JSON
 * lines. The dialog writes its texts and progress into plain fields through the host calls, and
 * nothing is printed at that moment. Run() calls Flush() after each step of the dialog, which
 * compares those fields with the copies of what was last shown and writes the differences. Other
 * threads enter through PostNotify() alone, which queues a message and wakes the loop. Open() must
 * come before Run(), because the loop sleeps on the descriptors it creates.
 */
#include "app/console_host.h"

#include <cstdlib>
#include <cstring>

#include "app/kyvaprog_dlg.h"
#include "app/text_output.h"

namespace {
enum { TITLE, LINE1, LINE2, LINE3, BUTTON_UPDATE, BUTTON_CLOSE };
enum { BAR_WIDTH = 40 };
} // namespace

ConsoleHost::ConsoleHost(FILE *out, Style style)
    : out_(out),
      style_(style), elements_{{"KYVAversion", ""}, {"StL1", ""},         {"StL2", ""},
                               {"StL3", ""},        {"ButtonUpdate", ""}, {"ButtonClose", ""}} {}

ConsoleHost::~ConsoleHost() {
    queue_.Close();
    plat_message message;
    while (queue_.Take(WM_DEVCOMM_NOTIFY, &message))
        free(reinterpret_cast<void *>(message.lparam));
}

bool ConsoleHost::Open() {
    return events_.Open();
}

int ConsoleHost::Run(CKYVAprogDlg &dlg) {
    dlg.SetHost(this);
    dlg.OnInitDialog();
    Flush();
    dlg.OnDocumentComplete(); // the terminal's "page" is there at once
    Flush();
    while (!ended_) {
        const int events = events_.Wait();
        plat_message message;
        // Drains the queue whatever woke the loop, since one wake can stand for several posts.
        // EndDialog() may be called from inside a handler, so ended_ is tested before each
        // message; those left over are freed by the destructor.
        while (!ended_ && queue_.Take(WM_DEVCOMM_NOTIFY, &message)) {
            dlg.OnDevCommNotify(uint32_t(message.wparam), reinterpret_cast<void *>(message.lparam));
            Flush();
        }
        // Handled after the queue, so that an exit report already waiting is seen first: Ctrl-C
        // then presses Close instead of aborting a run that is over.
        if (!ended_ && (events & ConsoleEvents::INTERRUPTED)) {
            if (Running())
                dlg.OnButtonUpdate(); // the Abort button
            else
                dlg.OnButtonClose();
            Flush();
        }
    }
    ClearBar();
    return result_;
}

bool ConsoleHost::PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) {
    // The message must be queued before the wake; the other way round the loop could find the
    // queue empty and go back to sleep with the message in it. On false the record still belongs
    // to the caller, as QueueOwnExitReport() expects.
    if (!queue_.Post({id, wparam, lparam}))
        return false;
    events_.Wake();
    return true;
}

CDialogHost::Element ConsoleHost::GetElement(const char *id) {
    // The returned pointer stays valid for the host's lifetime because elements_ is a fixed array
    // that never moves.
    for (PageElement &element : elements_) {
        if (id && strcmp(element.id, id) == 0)
            return &element;
    }
    return nullptr;
}

bool ConsoleHost::SetElementInnerText(Element element, const std::string &text) {
    if (!element)
        return false;
    static_cast<PageElement *>(element)->text = text;
    return true;
}

void ConsoleHost::EndDialog(int result) {
    ended_ = true;
    result_ = result;
}

int ConsoleHost::ComboAddString(const std::string &text) {
    combo_.emplace_back(text, 0);
    return int(combo_.size()) - 1;
}

void ConsoleHost::ComboSetItemData(int index, int32_t data) {
    if (index >= 0 && size_t(index) < combo_.size())
        combo_[index].second = data;
}

int32_t ConsoleHost::ComboGetItemData(int index) {
    if (index >= 0 && size_t(index) < combo_.size())
        return combo_[index].second;
    return -1;
}

void ConsoleHost::ComboSetCurSel(int index) {
    comboSel_ = index >= 0 && size_t(index) < combo_.size() ? index : -1;
}

void ConsoleHost::ProgressSetRange(int low, int high) {
    progressLow_ = low;
    progressHigh_ = high;
}

bool ConsoleHost::Running() const {
    // The button's label is the run state here. Whatever sets ButtonUpdate must use exactly
    // "Abort" during a run, or Ctrl-C would press Close and JSON would report the run as stopped.
    return elements_[BUTTON_UPDATE].text == "Abort";
}

void ConsoleHost::ShowHint(const std::string &text) {
    if (style_ == Style::Json)
        fprintf(out_, "{\"type\":\"hint\",\"text\":%s}\n", JsonQuoted(text).c_str());
    else
        fprintf(out_, "%s\n", TerminalSafe(text).c_str());
    fflush(out_);
}

void ConsoleHost::ShowOutcome(int outcome) {
    if (style_ == Style::Json) {
        fprintf(out_, "{\"type\":\"outcome\",\"outcome\":%d}\n", outcome);
        fflush(out_);
    }
}

void ConsoleHost::Flush() {
    const bool json = style_ == Style::Json;
    const std::string &title = elements_[TITLE].text;
    if (title != shownTitle_) {
        shownTitle_ = title;
        ClearBar();
        if (json)
            fprintf(out_, "{\"type\":\"title\",\"text\":%s}\n", JsonQuoted(title).c_str());
        else
            fprintf(out_, "%s\n", TerminalSafe(title).c_str());
    }
    const int running = Running() ? 1 : 0;
    if (running != shownRunning_) {
        shownRunning_ = running;
        if (json)
            fprintf(out_, "{\"type\":\"state\",\"running\":%s}\n", running ? "true" : "false");
    }
    bool linesChanged = false;
    for (int i = 0; i < 3; i++)
        linesChanged |= elements_[LINE1 + i].text != shownLines_[i];
    // One changed line reprints all three, so that a status always appears as a whole.
    if (linesChanged) {
        for (int i = 0; i < 3; i++)
            shownLines_[i] = elements_[LINE1 + i].text;
        // Without this the text would continue on the bar's own line; the bar is drawn again at
        // the end of Flush().
        ClearBar();
        if (json) {
            fprintf(out_, "{\"type\":\"status\",\"lines\":[%s,%s,%s]}\n",
                    JsonQuoted(shownLines_[0]).c_str(), JsonQuoted(shownLines_[1]).c_str(),
                    JsonQuoted(shownLines_[2]).c_str());
        } else {
            for (const std::string &line : shownLines_) {
                if (!line.empty())
                    fprintf(out_, "%s\n", TerminalSafe(line).c_str());
            }
        }
    }
    if (progressPos_ != shownProgress_) {
        shownProgress_ = progressPos_;
        if (json) {
            fprintf(out_, "{\"type\":\"progress\",\"value\":%d,\"max\":%d}\n", progressPos_,
                    progressHigh_);
        } else if (style_ == Style::Lines && progressShown_) {
            // An empty or reversed range counts as a span of 1, which avoids a division by zero.
            const int span = progressHigh_ > progressLow_ ? progressHigh_ - progressLow_ : 1;
            fprintf(out_, "Progress: %.1f%%\n", (progressPos_ - progressLow_) * 100.0 / span);
        }
    }
    if (style_ == Style::ProgressBar) {
        if (progressShown_)
            DrawBar();
        else
            ClearBar();
    }
    fflush(out_);
}

void ConsoleHost::ClearBar() {
    if (!barDrawn_)
        return;
    // Returns to the first column and erases to the end of the line.
    fputs("\r\033[K", out_);
    barDrawn_ = false;
}

void ConsoleHost::DrawBar() {
    const int span = progressHigh_ > progressLow_ ? progressHigh_ - progressLow_ : 1;
    // With a range of 0 to 1000 and position 255, 255 * 40 / 1000 gives 10 filled cells, and the
    // figure reads 25.5%.
    int done = (progressPos_ - progressLow_) * BAR_WIDTH / span;
    // Both memset lengths depend on this clamp: a position outside the range would give a negative
    // length or run past the buffer. The percentage itself is not clamped.
    done = done < 0 ? 0 : done > BAR_WIDTH ? BAR_WIDTH : done;
    char bar[BAR_WIDTH + 1];
    memset(bar, '#', done);
    memset(bar + done, '-', BAR_WIDTH - done);
    bar[BAR_WIDTH] = '\0';
    fprintf(out_, "\r[%s] %5.1f%%", bar, (progressPos_ - progressLow_) * 100.0 / span);
    barDrawn_ = true;
}
