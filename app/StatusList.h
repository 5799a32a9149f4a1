#pragma once

#include "core/Seams.h"
#include "core/Status.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/ListBox.h"

namespace quelvor {

// The program's running record: the last 20 time-stamped lines in the window, each also
// echoed to the line sink (standard output) when one is given.
class StatusList : public Status
{
public:
    static constexpr int Capacity = 20;

    StatusList(ui::ListBox& list, const Clock& clock, ui::LineSink* echo = nullptr)
        : m_list(list), m_clock(clock), m_echo(echo)
    {
    }

    void StatusAusgabe(const QString& text) override;

private:
    ui::ListBox& m_list;
    const Clock& m_clock;
    ui::LineSink* m_echo;
};

// "dd.mm.yyyy hh:nn:ss - " followed by the text.
QString statusLine(const QDateTime& instant, const QString& text);

} // namespace quelvor
