#include "IKBD.h"

#include "../machine/Scheduler.h"
#include "MFP68901.h"

namespace zelvor::ikbd {

IKBD::IKBD(MFP68901 *mfp, Scheduler *scheduler) : mfp(mfp), scheduler(scheduler) {}

IKBD::~IKBD() = default;

void IKBD::reset()
{
    queue.clear();
    data = 0;
    dataFull = false;
    lastCommand = 0;
    setAciaIrq(false);
}

void IKBD::setAciaIrq(bool active)
{
    // The ACIA pulls GPIP4 low while it requests an interrupt.
    if (mfp) mfp->setGpipInput(4, !active);
}

void IKBD::queueByte(std::uint8_t byte)
{
    queue.push_back(byte);
    if (scheduler) scheduler->scheduleIkbdEvent();
}

void IKBD::deliverByte(std::uint64_t)
{
    if (queue.empty() || dataFull) return;
    data = queue.front();
    queue.pop_front();
    dataFull = true;
    setAciaIrq(true);
}

std::uint8_t IKBD::aciaReadData()
{
    dataFull = false;
    setAciaIrq(false);
    if (scheduler) scheduler->scheduleIkbdEvent();
    return data;
}

void IKBD::aciaWriteData(std::uint8_t value)
{
    // Reset (0x80 0x01) answers with the self-test byte, as the keyboard
    // processor does after its ROM check.
    if (lastCommand == 0x80 && value == 0x01) queueByte(0xF1);
    lastCommand = value;
}

void IKBD::mouseMove(int dx, int dy)
{
    mouseX += dx;
    mouseY += dy;
}

void IKBD::mousePosition(int x, int y, int, int, double)
{
    mouseX = x;
    mouseY = y;
}

void IKBD::mouseButton(bool left, bool right)
{
    leftButton = left;
    rightButton = right;
}

} // namespace zelvor::ikbd
