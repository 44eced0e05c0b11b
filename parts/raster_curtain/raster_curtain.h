#pragma once

[[noreturn]] void RunRasterCurtain();
