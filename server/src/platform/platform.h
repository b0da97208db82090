#pragma once

class Boot_modules;
struct Internal_module_list;
struct vq_kernel_info_t;
struct Kernel_options;

// The machine as start-up sees it. One static object per board; `select_platform` picks the
// first candidate of the link-time `platform_list` that accepts the machine. The defaults that
// need the processor (the reset, the CPU start-up area, the kernel entry) are the AArch64
// layer's, so that this interface depends on nothing.
class Platform
{
public:
  virtual ~Platform() = default;
  virtual void init() = 0;
  // Enters all usable RAM into the RAM list; only called when no "-mem=" was accepted.
  virtual void setup_memory_map() = 0;
  virtual void after_memory_setup() {}
  virtual Boot_modules* modules() = 0;
  virtual bool probe() = 0;
  // The loader reaches memory through addresses it can dereference; the kernel and the
  // firmware's map speak of physical ones. Every conversion between the two goes through this
  // pair (and `phys_ptr`, `phys_of` below), the identity on every board, so that a machine with
  // its RAM elsewhere in the loader's address space can run the same code.
  virtual unsigned long long to_phys(unsigned long long image_address) { return image_address; }
  virtual unsigned long long to_virt(unsigned long long phys) { return phys; }
  virtual unsigned num_nodes() { return 1; }
  virtual unsigned first_node() { return 0; }
  virtual unsigned current_node() { return 0; }
  virtual void reboot() = 0;
  virtual void add_internal_modules(Internal_module_list&) {}
  virtual void prepare_kernel_info(vq_kernel_info_t*) {}
  virtual void setup_kernel_config(vq_kernel_info_t* kip) = 0;
  virtual void setup_kernel_options(Kernel_options* opts) = 0;
  virtual void reserve_cpu_boot() = 0;
  [[noreturn]] virtual void boot_kernel(unsigned long long entry) = 0;
};

extern Platform* current_platform;

void select_platform();
// The walk behind `select_platform`, over any candidate array; null entries are skipped.
void select_platform(Platform* const* first, Platform* const* last);
[[noreturn]] void platform_reboot();

// The memory at physical address `phys`, and the physical address of `p`, on the current
// platform.
template <typename T = unsigned char>
T* phys_ptr(unsigned long long phys)
{
  return reinterpret_cast<T*>(current_platform->to_virt(phys));
}
inline unsigned long long phys_of(const void* p)
{
  return current_platform->to_phys(reinterpret_cast<unsigned long long>(p));
}
