! Loading a plug-in at run time on POSIX systems: dlopen, dlsym and dlclose through
! ISO_C_BINDING, exactly as a Fortran host binds RXNS.
module plugin_loading
  use, intrinsic :: iso_c_binding, only: c_ptr, c_funptr, c_int, c_char, c_null_char, &
                                         c_associated
  implicit none
  private
  public :: load_plugin, bind_routine, unload_plugin

  integer(c_int), parameter :: rtld_now = 2

  interface
    function dlopen(file_name, mode) bind(C, name="dlopen")
      import :: c_ptr, c_int, c_char
      character(kind=c_char), intent(in) :: file_name(*)
      integer(c_int), value :: mode
      type(c_ptr) :: dlopen
    end function dlopen
    function dlsym(handle, name) bind(C, name="dlsym")
      import :: c_ptr, c_funptr, c_char
      type(c_ptr), value :: handle
      character(kind=c_char), intent(in) :: name(*)
      type(c_funptr) :: dlsym
    end function dlsym
    function dlclose(handle) bind(C, name="dlclose")
      import :: c_ptr, c_int
      type(c_ptr), value :: handle
      integer(c_int) :: dlclose
    end function dlclose
  end interface

contains

  ! The loaded library, or stops the host naming the file.
  function load_plugin(path) result(handle)
    character(*), intent(in) :: path
    type(c_ptr) :: handle
    handle = dlopen(path // c_null_char, rtld_now)
    if (.not. c_associated(handle)) error stop "cannot load plug-in " // path
  end function load_plugin

  ! The address of an exported routine, null when the library has none of that name.
  function bind_routine(handle, name) result(routine)
    type(c_ptr), intent(in) :: handle
    character(*), intent(in) :: name
    type(c_funptr) :: routine
    routine = dlsym(handle, name // c_null_char)
  end function bind_routine

  subroutine unload_plugin(handle)
    type(c_ptr), intent(in) :: handle
    if (dlclose(handle) /= 0) error stop "dlclose failed"
  end subroutine unload_plugin
end module plugin_loading
