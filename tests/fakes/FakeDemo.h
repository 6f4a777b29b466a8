#pragma once

// The demo's fake exchange: every service and trading operation of the demo data set on one
// fake, as fake-exchange serves it. Tests that walk the whole exchange mount the same.

class TFakeExchange;

void MountFakeDemo(TFakeExchange& fake);
