! The RXNS routine as a Fortran host sees it: fifteen arguments, every one by reference, named
! as in include/decaychain/rxns.h, and cell_values a genuine four-dimensional array whose
! extents are arguments of the same call (passed in reverse axis order). Arguments 8 and 9 may
! be of any type (assumed-type, like the header's const void *). On 32-bit Windows the routine
! is stdcall.
module rxns_interface
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_double
  implicit none
  private
  public :: rxns_routine

  abstract interface
    integer(c_int32_t) function rxns_routine(host_arg_1, host_arg_2, cell_index_1, &
        cell_index_2, cell_index_3, amounts, rates, host_arg_8, host_arg_9, divisors, &
        host_constants, grid_extent_3, grid_extent_2, grid_extent_1, cell_values) bind(C)
      import :: c_int32_t, c_double
      integer(c_int32_t), intent(in) :: host_arg_1, host_arg_2
      integer(c_int32_t), intent(in) :: cell_index_1, cell_index_2, cell_index_3
      real(c_double), intent(in) :: amounts(4)
      real(c_double), intent(out) :: rates(4)
      type(*), intent(in) :: host_arg_8, host_arg_9
      real(c_double), intent(in) :: divisors(4), host_constants(5)
      integer(c_int32_t), intent(in) :: grid_extent_3, grid_extent_2, grid_extent_1
      real(c_double), intent(in) :: cell_values(grid_extent_1, grid_extent_2, grid_extent_3, 2)
#ifdef RXNS_STDCALL
!GCC$ ATTRIBUTES STDCALL :: rxns_routine
#endif
    end function rxns_routine
  end interface
end module rxns_interface
