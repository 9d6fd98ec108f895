#include "base/StatusLineService.h"

namespace {

struct Display
{
    StatusLineService::BusyDisplay busy;
    StatusLineService::NormalDisplay normal;
};

Display &display()
{
    static Display instance;
    return instance;
}

} // namespace

void StatusLineService::install(BusyDisplay busy, NormalDisplay normal)
{
    display() = {std::move(busy), std::move(normal)};
}

void StatusLineService::setBusyEffect(const QString &text)
{
    if (display().busy)
        display().busy(text);
}

void StatusLineService::setNormalEffect()
{
    if (display().normal)
        display().normal();
}
