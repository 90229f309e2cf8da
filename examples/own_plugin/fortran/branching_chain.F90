! A branching decay chain: species 1 decays into species 2 (a fraction to_2 of it) and
! species 3 (the rest), both of which decay into species 4, which decays out of the system.
!
!   rate 1 = -(loss1) / divisor 1              with loss n = amount n * k n
!   rate 2 = (loss1 * to_2 - loss2) / divisor 2
!   rate 3 = (loss1 * to_3 - loss3) / divisor 3
!   rate 4 = ((loss2 + loss3) - loss4) / divisor 4
!
! Every rate is computed in exactly the order written (keep the parentheses: the build makes
! the compiler honour them), so a host gets the same bits on every machine.

! RXNS as the host calls it: a C-compatible routine (bind(c)) whose fifteen arguments all come
! by reference. Arguments 8 and 9 may be of any type, and any argument this law does not read
! may be null: leave them alone.
integer(c_int32_t) function rxns(host_arg_1, host_arg_2, cell_index_1, cell_index_2, &
    cell_index_3, amounts, rates, host_arg_8, host_arg_9, divisors, host_constants, &
    grid_extent_3, grid_extent_2, grid_extent_1, cell_values) bind(c, name='RXNS')
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_double
  implicit none
#ifdef RXNS_STDCALL
  ! 32-bit Windows: the host calls RXNS with the stdcall convention.
!GCC$ ATTRIBUTES STDCALL :: rxns
#endif
  integer(c_int32_t), intent(in) :: host_arg_1, host_arg_2
  integer(c_int32_t), intent(in) :: cell_index_1, cell_index_2, cell_index_3
  ! target: a host may pass one array as amounts and rates (or divisors and rates), which
  ! Fortran otherwise assumes never happens.
  real(c_double), intent(in), target :: amounts(4), divisors(4)
  real(c_double), intent(inout), target :: rates(4)
  type(*), intent(in) :: host_arg_8, host_arg_9
  real(c_double), intent(in) :: host_constants(*), cell_values(*)
  integer(c_int32_t), intent(in) :: grid_extent_3, grid_extent_2, grid_extent_1

  ! First-order decay constants (1/day) and the branching fractions (to_2 + to_3 = 1, each
  ! written out rather than computed as 1 - to_2, whose rounding would be a second law).
  real(c_double), parameter :: k1 = 0.005_c_double, k2 = 0.003_c_double
  real(c_double), parameter :: k3 = 0.002_c_double, k4 = 0.001_c_double
  real(c_double), parameter :: to_2 = 0.7_c_double, to_3 = 0.3_c_double
  real(c_double) :: c(4), d(4), loss1, loss2, loss3, loss4

  ! Read every input before writing a rate.
  c = amounts
  d = divisors
  loss1 = c(1) * k1
  loss2 = c(2) * k2
  loss3 = c(3) * k3
  loss4 = c(4) * k4
  rates(1) = -(loss1 / d(1))
  rates(2) = (loss1 * to_2 - loss2) / d(2)
  rates(3) = (loss1 * to_3 - loss3) / d(3)
  rates(4) = ((loss2 + loss3) - loss4) / d(4)
  rxns = 0  ! 0: the rates are valid
end function rxns
