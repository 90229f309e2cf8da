! Loading a plug-in at run time on Windows: LoadLibraryA, GetProcAddress and FreeLibrary, each
! a stdcall routine of kernel32 (decorated _Name@N on 32-bit Windows, which the STDCALL
! attribute gives), exactly as a Fortran host binds RXNS.
module plugin_loading
  use, intrinsic :: iso_c_binding, only: c_ptr, c_funptr, c_int, c_char, c_null_char, &
                                         c_associated
  implicit none
  private
  public :: load_plugin, bind_routine, unload_plugin

  interface
    function LoadLibraryA(file_name) bind(C, name="LoadLibraryA")
      import :: c_ptr, c_char
      character(kind=c_char), intent(in) :: file_name(*)
      type(c_ptr) :: LoadLibraryA
!GCC$ ATTRIBUTES STDCALL :: LoadLibraryA
    end function LoadLibraryA
    function GetProcAddress(module, name) bind(C, name="GetProcAddress")
      import :: c_ptr, c_funptr, c_char
      type(c_ptr), value :: module
      character(kind=c_char), intent(in) :: name(*)
      type(c_funptr) :: GetProcAddress
!GCC$ ATTRIBUTES STDCALL :: GetProcAddress
    end function GetProcAddress
    function FreeLibrary(module) bind(C, name="FreeLibrary")
      import :: c_ptr, c_int
      type(c_ptr), value :: module
      integer(c_int) :: FreeLibrary
!GCC$ ATTRIBUTES STDCALL :: FreeLibrary
    end function FreeLibrary
  end interface

contains

  ! The loaded library, or stops the host naming the file. A bare file name is found beside
  ! the host's executable first, as Windows searches.
  function load_plugin(path) result(handle)
    character(*), intent(in) :: path
    type(c_ptr) :: handle
    handle = LoadLibraryA(path // c_null_char)
    if (.not. c_associated(handle)) error stop "cannot load plug-in " // path
  end function load_plugin

  ! The address of an exported routine, null when the library has none of that name.
  function bind_routine(handle, name) result(routine)
    type(c_ptr), intent(in) :: handle
    character(*), intent(in) :: name
    type(c_funptr) :: routine
    routine = GetProcAddress(handle, name // c_null_char)
  end function bind_routine

  subroutine unload_plugin(handle)
    type(c_ptr), intent(in) :: handle
    if (FreeLibrary(handle) == 0) error stop "FreeLibrary failed"
  end subroutine unload_plugin
end module plugin_loading
