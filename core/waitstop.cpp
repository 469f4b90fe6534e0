/*
 * Each WaitStop stacks itself on this thread through outer; requested() asks only the innermost
 * one and marks it ended.
 */
#include "waitstop.h"

thread_local WaitStop *WaitStop::current = nullptr;

WaitStop::WaitStop(const std::atomic<bool> &stop)
    : flag(stop)
    , outer(current)
{
    current = this;
}

WaitStop::~WaitStop()
{
    current = outer;
}

bool WaitStop::requested()
{
    WaitStop *const scope = current;
    if (!scope || !scope->flag.load())
        return false;
    scope->ended = true;
    return true;
}
