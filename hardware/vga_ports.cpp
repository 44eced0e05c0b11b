// The CPU's side of the machine's devices: the I/O ports (the VGA's registers and DAC, the
// keyboard controller's data port, the interrupt controller's mask) and the VGA's 64 KiB
// memory window at A000h.
#include "hardware/machine_state.h"
#include "hardware/pc.h"

namespace {

// Tells the machine's tap of a port write, before it takes effect: the register it reaches
// is the one its index port names now.
void TapPortWrite(hw::Machine& m, uint16_t port, uint8_t value) {
  const hw::VgaState& vga = m.vga;
  hw::PortWrite write;
  write.port = port;
  write.value = value;
  switch (port) {
    case kAttrIndex:
      if (vga.attr_data_next) write.reg = vga.attr_index & 0x1F;
      break;
    case kSeqData:
      write.reg = vga.seq_index;
      break;
    case kDacData:
      write.reg = vga.dac_write_index;
      write.component = vga.dac_write_component;
      break;
    case kGcData:
      write.reg = vga.gc_index;
      break;
    case kCrtcData:
      write.reg = vga.crtc_index;
      break;
    default:
      break;
  }
  write.at = hw::BeamPlaceNow(vga);
  m.tap->PortWritten(write);
}

}  // namespace

void Out(uint16_t port, uint8_t value) {
  hw::Machine& m = hw::M();
  if (m.tap) [[unlikely]]
    TapPortWrite(m, port, value);
  hw::VgaState& vga = m.vga;
  switch (port) {
    case kPicMask:
      m.pic.mask = value;
      break;
    case kAttrIndex:
      if (!vga.attr_data_next) {
        vga.attr_index = value & 0x3F;
      } else {
        vga.attr[vga.attr_index & 0x1F] = value;
      }
      vga.attr_data_next = !vga.attr_data_next;
      ++vga.generation;
      break;
    case kSeqIndex:
      vga.seq_index = value & 0x07;
      break;
    case kSeqData:
      vga.seq[vga.seq_index] = value;
      ++vga.generation;
      break;
    case kDacReadIndex:
      vga.dac_read_index = value;
      vga.dac_read_component = 0;
      break;
    case kDacWriteIndex:
      vga.dac_write_index = value;
      vga.dac_write_component = 0;
      break;
    case kDacData: {
      // The DAC keeps six bits of each component.
      const int entry = vga.dac_write_index;
      vga.dac[entry * 3 + vga.dac_write_component] = value & 0x3F;
      vga.UpdateRgb(entry);
      if (++vga.dac_write_component == 3) {
        vga.dac_write_component = 0;
        ++vga.dac_write_index;
      }
      ++vga.generation;
      break;
    }
    case kGcIndex:
      vga.gc_index = value & 0x0F;
      break;
    case kGcData:
      vga.gc[vga.gc_index] = value;
      break;
    case kCrtcIndex:
      vga.crtc_index = value & 0x1F;
      break;
    case kCrtcData:
      vga.crtc[vga.crtc_index] = value;
      ++vga.generation;
      break;
    default:
      break;
  }
}

void OutWord(uint16_t port, uint16_t value) {
  Out(port, static_cast<uint8_t>(value));
  Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t In(uint16_t port) {
  hw::VgaState& vga = hw::Vga();
  switch (port) {
    case kPicMask:
      return hw::M().pic.mask;
    case kKeyboardData:
      return hw::M().keyboard.Read();
    case kAttrIndex:
      return vga.attr_index;
    case kAttrRead:
      return vga.attr[vga.attr_index & 0x1F];
    case kSeqIndex:
      return vga.seq_index;
    case kSeqData:
      return vga.seq[vga.seq_index];
    case kDacWriteIndex:
      return vga.dac_write_index;
    case kDacData: {
      const uint8_t v = vga.dac[vga.dac_read_index * 3 + vga.dac_read_component];
      if (++vga.dac_read_component == 3) {
        vga.dac_read_component = 0;
        ++vga.dac_read_index;
      }
      return v;
    }
    case kGcIndex:
      return vga.gc_index;
    case kGcData:
      return vga.gc[vga.gc_index];
    case kCrtcIndex:
      return vga.crtc_index;
    case kCrtcData:
      return vga.crtc[vga.crtc_index];
    case kInputStatus1: {
      // Reading the status takes one character clock and resets the attribute
      // controller's flip-flop to its index state.
      hw::AdvanceBeam(1);
      vga.attr_data_next = false;
      return hw::StatusAtBeam();
    }
    default:
      return 0xFF;
  }
}

namespace {
// Out of Poke's way, so that a write with nobody looking stays a leaf call.
[[gnu::noinline, gnu::cold]] void TellTap(hw::Machine& m, uint16_t offset, uint8_t mask) {
  const hw::VgaState& vga = m.vga;
  const uint8_t planes = vga.Chain4() ? mask & (1 << (offset & 3)) : mask & 0x0F;
  m.tap->MemoryWritten(offset, planes, hw::BeamPlaceNow(vga));
}
}  // namespace

void Poke(uint16_t offset, uint8_t value) {
  hw::Machine& m = hw::M();
  hw::VgaState& vga = m.vga;
  uint8_t* mem = vga.mem.data();
  const uint8_t mask = vga.seq[kSeqMapMask];
  if (m.tap) [[unlikely]]
    TellTap(m, offset, mask);
  if (vga.Chain4()) {  // the two low address bits pick the plane
    const int plane = offset & 3;
    if (mask & (1 << plane)) mem[static_cast<size_t>(offset & 0xFFFC) * 4 + plane] = value;
  } else {
    uint8_t* cell = mem + static_cast<size_t>(offset) * 4;
    if (mask & 1) cell[0] = value;
    if (mask & 2) cell[1] = value;
    if (mask & 4) cell[2] = value;
    if (mask & 8) cell[3] = value;
  }
  ++vga.generation;
}

void PokeWord(uint16_t offset, uint16_t value) {
  Poke(offset, static_cast<uint8_t>(value));
  Poke(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t Peek(uint16_t offset) {
  hw::VgaState& vga = hw::Vga();
  if (vga.Chain4()) {
    return vga.mem[static_cast<size_t>(offset & 0xFFFC) * 4 + (offset & 3)];
  }
  return vga.mem[static_cast<size_t>(offset) * 4 + vga.ReadMap()];
}
