/* chain_stdcall_probe(StdcallProbe *probe), cdecl, 32-bit x86 Windows (see stdcall_probe.hpp).
 * After the callee returns, every register but esp may hold anything it left there, so the
 * probe's address is kept in a thread-local slot (TlsSetValue / TlsGetValue): calls on many
 * threads at once each find their own probe, and the shim's own stack is found through it. */
        .text
        .globl  _chain_stdcall_probe
        .def    _chain_stdcall_probe; .scl 2; .type 32; .endef
_chain_stdcall_probe:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   20(%esp)                /* TlsSetValue(slot, probe) */
        pushl   _chain_stdcall_probe_slot
        call    _TlsSetValue@8
        movl    20(%esp), %edx          /* the probe */
        movl    %esp, 104(%edx)         /* shim_saved_esp */
        movl    $0, 72(%edx)            /* calls_made */
        andl    $-16, %esp
        subl    $4, %esp                /* 60 bytes of arguments from here end 16-aligned, */
        subl    64(%edx), %esp          /* less the misalignment asked for */
next_call:
        movl    $14, %ecx               /* push arguments[14] first, arguments[0] last */
push_argument:
        pushl   4(%edx,%ecx,4)
        decl    %ecx
        jns     push_argument
        movl    %esp, 76(%edx)          /* esp_at_call */
        movl    (%edx), %eax            /* routine */
        movl    $0xB0B0B0B1, %ebx
        movl    $0x5151515A, %esi
        movl    $0xD1D1D1D3, %edi
        movl    $0xEBEB0004, %ebp
        call    *%eax
        /* Keep what the callee left, then find the probe again. */
        pushl   %eax
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushl   _chain_stdcall_probe_slot
        call    _TlsGetValue@4
        movl    %eax, %edx
        popl    96(%edx)                /* ebp */
        popl    92(%edx)                /* edi */
        popl    88(%edx)                /* esi */
        popl    84(%edx)                /* ebx */
        popl    100(%edx)               /* result */
        movl    %esp, 80(%edx)          /* esp_after_return */
        incl    72(%edx)
        /* Stop at the first call that leaves the stack or a register out of place. */
        movl    76(%edx), %eax
        addl    $60, %eax
        cmpl    %eax, %esp
        jne     done
        cmpl    $0xB0B0B0B1, 84(%edx)
        jne     done
        cmpl    $0x5151515A, 88(%edx)
        jne     done
        cmpl    $0xD1D1D1D3, 92(%edx)
        jne     done
        cmpl    $0xEBEB0004, 96(%edx)
        jne     done
        movl    72(%edx), %eax
        cmpl    68(%edx), %eax          /* calls_made < calls: again */
        jb      next_call
done:
        movl    104(%edx), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
