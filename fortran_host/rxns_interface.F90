! The RXNS routine as a Fortran host sees it: fifteen arguments, every one by reference, and
! cell_values a genuine four-dimensional array (n1, n2, n3, 2) whose extents are arguments of
! the same call (passed in reverse axis order). On 32-bit Windows the routine is stdcall.
module rxns_interface
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_double
  implicit none
  private
  public :: rxns_routine

  abstract interface
    integer(c_int32_t) function rxns_routine(host_arg_1, host_arg_2, i, j, k, amounts, rates, &
        host_arg_8, host_arg_9, divisors, host_constants, n3, n2, n1, cell_values) bind(C)
      import :: c_int32_t, c_double
      integer(c_int32_t), intent(in) :: host_arg_1, host_arg_2, i, j, k, n3, n2, n1
      real(c_double), intent(in) :: amounts(4), divisors(4), host_constants(5)
      real(c_double), intent(out) :: rates(4)
      integer(c_int32_t), intent(in) :: host_arg_8, host_arg_9
      real(c_double), intent(in) :: cell_values(n1, n2, n3, 2)
#ifdef RXNS_STDCALL
!GCC$ ATTRIBUTES STDCALL :: rxns_routine
#endif
    end function rxns_routine
  end interface
end module rxns_interface
